#include "sidebar/equation_dialog.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/thread_pool.hpp"
#include "core/utf8.hpp"
#include "data/downsample/minmax_lttb.hpp"
#include "equations/error.hpp"
#include "equations/functions.hpp"
#include "equations/library.hpp"
#include "equations/syntax.hpp"
#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"

namespace trazzo::sidebar {

using equations::Equation;
using equations::EquationError;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::weak_ptr<EquationDialog>& open_dialog_slot() {
  static std::weak_ptr<EquationDialog> slot;
  return slot;
}

std::string lower(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

// Every character but letters, digits and "_" left out.
std::string name_characters(std::string_view text) {
  std::u32string kept;
  for (const char32_t c : core::decode_utf8(text))
    if (c == U'_' || u_isalpha(static_cast<UChar32>(c)) || u_isdigit(static_cast<UChar32>(c)))
      kept.push_back(c);
  return core::to_utf8(kept);
}

// Lower-case words of a search, split at white space.
std::vector<std::string> search_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char c : lower(text)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::shared_ptr<gui::Theme> text_theme(ImVec4 color) {
  auto theme = std::make_shared<gui::Theme>();
  theme->color(ImGuiCol_Text, color);
  return theme;
}

std::shared_ptr<gui::Theme> line_theme(ImVec4 color) {
  auto theme = std::make_shared<gui::Theme>();
  theme->plot_color(plot::kColorLine, color);
  return theme;
}

template <class T>
std::shared_ptr<T> add_sized(gui::Item& parent, std::string label, ImVec2 size) {
  auto item = parent.add<T>(std::move(label));
  item->size = size;
  return item;
}

core::ThreadPool& equation_pool() {
  static core::ThreadPool pool("equation", 1);
  return pool;
}

core::ThreadPool& preview_pool() {
  static core::ThreadPool pool("equation-preview", 1);
  return pool;
}

// The channels a drop carries; any other dragged item counts as one channel of no file.
files::ChannelRefs payload_channels(const gui::DropData& drop) {
  if (const auto* refs = std::any_cast<files::ChannelRefs>(&drop.payload)) return *refs;
  const auto* item = std::any_cast<std::shared_ptr<gui::Item>>(&drop.payload);
  return item && *item ? files::ChannelRefs{{}} : files::ChannelRefs{};
}

}  // namespace

// --- module functions -----------------------------------------------------------------------

std::string unique_name(const FileWidget& file, const std::string& name) {
  const auto taken = columns(file);
  const auto is_taken = [&](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), candidate) != taken.end();
  };
  if (!is_taken(name)) return name;
  for (int n = 2;; ++n) {
    std::string candidate = name + " (" + std::to_string(n) + ")";
    if (!is_taken(candidate)) return candidate;
  }
}

std::optional<std::string> default_binding(
    const std::string& sym, std::span<const std::pair<std::string, std::string>> choices) {
  std::vector<std::string> columns;
  for (const auto& [label, column] : choices) columns.push_back(column);
  const std::string variables[] = {sym};
  const auto bound = equations::auto_bind(variables, {}, columns);
  if (const std::string* column = bound.find(sym); column && !column->empty()) return *column;
  const std::string key = lower(sym);
  for (const auto& [label, column] : choices)
    if (lower(label) == key) return column;
  const std::string suffix = "_" + key;
  for (const auto& [label, column] : choices)
    if (lower(column).ends_with(suffix) || lower(label).ends_with(suffix)) return column;
  return std::nullopt;
}

std::string append_name(std::string_view expression, std::string_view name) {
  std::string cur(expression);
  while (!cur.empty() && std::isspace(static_cast<unsigned char>(cur.back()))) cur.pop_back();
  if (cur.empty()) return std::string(name);
  if (cur.back() == '(') return cur + std::string(name);
  if (std::string_view("+-*/^%,<>=").find(cur.back()) != std::string_view::npos)
    return cur + " " + std::string(name);
  return cur + " * " + std::string(name);
}

std::string append_function(std::string_view expression, std::string_view name) {
  if (expression.empty() || expression.back() == ' ' || expression.back() == '(')
    return std::string(expression) + std::string(name) + "(";
  return std::string(expression) + " " + std::string(name) + "(";
}

std::string format_number(double v) {
  char buffer[64];
  if (v == 0) return "0";
  if (std::isfinite(v) && (std::fabs(v) < 0.001 || std::fabs(v) >= 100000))
    std::snprintf(buffer, sizeof buffer, "%.3e", v);
  else
    std::snprintf(buffer, sizeof buffer, "%.4g", v);
  return buffer;
}

std::pair<std::vector<double>, std::vector<double>> downsample_preview(std::span<const double> t,
                                                                       std::span<const double> y,
                                                                       std::size_t n_out) {
  std::vector<double> ys(y.begin(), y.end());
  for (double& v : ys)
    if (!std::isfinite(v)) v = nan;
  if (ys.size() <= n_out) return {std::vector<double>(t.begin(), t.end()), std::move(ys)};
  std::vector<std::size_t> keep;
  try {
    keep = data::downsample::minmax_lttb<double>(t, std::span<const double>(ys), n_out);
  } catch (const std::exception&) {
    const std::size_t k = std::max<std::size_t>(1, ys.size() / n_out);
    for (std::size_t i = 0; i < ys.size(); i += k) keep.push_back(i);
  }
  std::pair<std::vector<double>, std::vector<double>> out;
  out.first.reserve(keep.size());
  out.second.reserve(keep.size());
  for (const std::size_t i : keep) {
    out.first.push_back(t[i]);
    out.second.push_back(ys[i]);
  }
  return out;
}

std::vector<std::shared_ptr<FileWidget>> files_with_columns(const std::vector<std::string>& wanted,
                                                            const FileWidget* exclude) {
  std::vector<std::shared_ptr<FileWidget>> out;
  const auto area = selection().file_area();
  if (!area) return out;
  for (const auto& child : std::vector(area->children())) {
    auto file = std::dynamic_pointer_cast<FileWidget>(child);
    if (!file || file.get() == exclude || !supports_equations(*file)) continue;
    std::vector<std::string> names;
    try {
      names = columns(*file);
    } catch (const std::exception&) {
      continue;
    }
    const std::set<std::string> have(names.begin(), names.end());
    if (std::all_of(wanted.begin(), wanted.end(),
                    [&](const std::string& c) { return have.contains(c); }))
      out.push_back(std::move(file));
  }
  return out;
}

// --- the preview's data ---------------------------------------------------------------------

class PreviewSource {
 public:
  PreviewSource(data::DatasetPtr frame, std::size_t step) : frame_(std::move(frame)), step_(step) {}

  std::span<const double> t() {
    std::lock_guard lock(mutex_);
    if (!t_) t_ = read(std::string(data::index_column_name));
    return *t_;
  }
  std::span<const double> get(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto it = cache_.find(name);
    if (it == cache_.end()) it = cache_.emplace(name, read(name)).first;
    return it->second;
  }

 private:
  std::vector<double> read(const std::string& name) const {
    const data::Column& column = frame_->column(name);
    std::vector<double> out;
    out.reserve(column.size() / step_ + 1);
    const auto take = [&](auto values) {
      for (std::size_t i = 0; i < values.size(); i += step_)
        out.push_back(column.is_valid(i) ? static_cast<double>(values[i]) : nan);
    };
    switch (column.type()) {
      case data::DataType::Float64:
        take(column.float64());
        break;
      case data::DataType::Float32:
        take(column.float32());
        break;
      default:
        throw std::runtime_error("column '" + name + "' is not numeric");
    }
    return out;
  }

  std::mutex mutex_;
  data::DatasetPtr frame_;
  std::size_t step_;
  std::optional<std::vector<double>> t_;
  std::map<std::string, std::vector<double>> cache_;
};

struct EquationDialog::PreviewResult {
  std::optional<std::string> error;
  std::vector<double> px, py;
  double lo = 0, hi = 0, mean = 0;
  std::size_t bad = 0;
  std::size_t rows = 0;
  double t_first = 0, t_last = 0;
};

namespace {

// What a preview is computed from: the expression and the bindings, not the name.
std::string preview_key(const Equation& eq) {
  return eq.expression + '\x1f' + equations::Json(eq.to_dict()["inputs"]).dump() + '\x1f' +
         equations::Json(eq.to_dict()["constants"]).dump();
}

}  // namespace

// --- the dialog -----------------------------------------------------------------------------

EquationDialog::EquationDialog(std::shared_ptr<FileWidget> file_widget,
                               std::vector<std::shared_ptr<SeriesWidget>> input_series,
                               std::shared_ptr<SeriesWidget> edit_series,
                               std::vector<std::shared_ptr<FileWidget>> other_files)
    : file(std::move(file_widget)) {
  choices = series_choices(*file);
  for (const auto& [label, column] : choices) label_of[column] = label;
  for (auto& other : other_files)
    if (other && other != file) extra_files.push_back(std::move(other));
  const std::optional<Equation> existing = edit_series ? equation_for(*edit_series) : std::nullopt;
  if (existing) {
    edit_name = existing->name;
    name = existing->name;
    expression = existing->expression;
    description = existing->description;
    for (const auto& [variable, column] : existing->inputs)
      vars.set(variable, std::make_shared<Variable>(Variable{Variable::Kind::series, column, 1.0}));
    for (const auto& [constant, value] : existing->constants)
      vars.set(constant,
               std::make_shared<Variable>(Variable{Variable::Kind::constant, std::nullopt, value}));
    std::erase_if(choices, [&](const auto& choice) { return choice.second == existing->name; });
    return;
  }
  const auto names = equations::letter_names(static_cast<int>(input_series.size()));
  for (std::size_t i = 0; i < input_series.size(); ++i)
    vars.set(names[i], std::make_shared<Variable>(Variable{
                           Variable::Kind::series, input_series[i]->original_column_name(), 1.0}));
  if (names.size() >= 2) {
    expression = "mean(";
    for (std::size_t i = 0; i < names.size(); ++i) expression += (i ? ", " : "") + names[i];
    expression += ")";
  } else if (names.size() == 1) {
    expression = names[0];
  }
}

EquationDialog::~EquationDialog() = default;

std::optional<std::string> EquationDialog::label_for(const std::string& column) const {
  const auto it = label_of.find(column);
  return it == label_of.end() ? std::nullopt : std::optional<std::string>(it->second);
}

void EquationDialog::close() {
  const auto keep = shared_from_this();  // the window may hold the last reference
  if (open_dialog_slot().lock().get() == this) open_dialog_slot().reset();
  if (window) {
    window->remove();
    window = nullptr;
  }
}

void EquationDialog::set_status(const std::string& text, StatusKind kind) {
  status_kind = kind;
  if (status) {
    status->set_label(text);
    switch (kind) {
      case StatusKind::ok:
        status->color = dialog_color("success");
        break;
      case StatusKind::warn:
        status->color = dialog_color("warning");
        break;
      case StatusKind::error:
        status->color = dialog_color("error");
        break;
      case StatusKind::muted:
        status->color = dialog_color("muted_text");
        break;
    }
  }
  gui::ui::wake();
}

void EquationDialog::build_themes() {
  const ImVec4 accent = dialog_color("info");
  themes.clear_child = std::make_shared<gui::Theme>();
  themes.clear_child->color(ImGuiCol_ChildBg, {0, 0, 0, 0});
  themes.active = std::make_shared<gui::Theme>();
  themes.active->color(ImGuiCol_Button, accent)
      .color(ImGuiCol_ButtonHovered, accent)
      .color(ImGuiCol_ButtonActive, accent)
      .color(ImGuiCol_Text, dialog_color("plot_bg"));
  themes.error = std::make_shared<gui::Theme>();
  themes.error->color(ImGuiCol_Border, dialog_color("error"))
      .style(ImGuiStyleVar_FrameBorderSize, 1.0f);
  themes.muted_text = text_theme(dialog_color("muted_text"));
  themes.accent_text = text_theme(accent);
  themes.curve = line_theme(accent);
  themes.stale = line_theme(dialog_color("muted_text"));
  themes.zero = line_theme(dialog_color("muted_text"));
}

void EquationDialog::open() {
  auto& registry = gui::popup_registry();
  const ImVec2 viewport = registry.viewport_size();
  const float w = std::min(DIALOG_WIDTH, viewport.x - 40),
              h = std::min(DIALOG_HEIGHT, viewport.y - 40);
  build_themes();
  const std::string title = edit_name ? "Edit Equation Channel" : "New Equation Channel";
  window = std::make_shared<gui::Window>(title + " - " + file->label() + "##equation_dialog");
  window->theme = registry.border_theme;
  window->closable = true;
  window->no_collapse = true;
  window->set_pos({std::max(0.0f, viewport.x / 2 - w / 2), std::max(0.0f, viewport.y / 2 - h / 2)});
  window->set_size({std::max(w, DIALOG_MIN_WIDTH), std::max(h, DIALOG_MIN_HEIGHT)});
  window->user_data = shared_from_this();  // the dialog lives as long as its window
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  window->hooks.close.add([weak](gui::Item&) {
    if (auto self = weak.lock()) self->close();
  });
  window->accepted_drop_types = {std::string(gui::payload_item_series)};
  window->hooks.drop.add([weak](gui::Item&, const gui::DropData& drop) {
    if (auto self = weak.lock()) self->on_drop(payload_channels(drop));
  });
  auto panes = window->add<gui::SameLine>("panes");
  auto left = panes->add<gui::ChildWindow>("left pane");
  left->size = {LEFT_WIDTH, -30};
  left->theme = themes.clear_child;
  build_left_pane(*left);
  build_right_pane(*panes->add<gui::VerticalLayout>("right pane"));
  build_footer(*window);
  if (auto host = registry.host()) host->attach(window);

  update();
  (name.empty() ? name_input : expr_input)->focus();
  gui::ui::wake();
}

void EquationDialog::build_left_pane(gui::Item& pane) {
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  const auto call = [weak](auto fn) {
    return [weak, fn](gui::Item& item) {
      if (auto self = weak.lock()) fn(*self, item);
    };
  };
  auto name_row = pane.add<gui::SameLine>("name row");
  name_row->add<gui::Text>("Name:        ");
  name_input = name_row->add<gui::InputText>("##name");
  name_input->value = name;
  name_input->hint = "name of the new series";
  name_input->width = -88;
  name_input->hooks.callback.add(call([](EquationDialog& d, gui::Item&) { d.update(); }));
  add_sized<gui::Button>(*name_row, "Library...", {80, 0})
      ->hooks.callback.add(call([](EquationDialog& d, gui::Item&) { d.show_library(); }));

  auto description_row = pane.add<gui::SameLine>("description row");
  description_row->add<gui::Text>("Description: ");
  description_input = description_row->add<gui::InputText>("##description");
  description_input->value = description;
  description_input->hint = "optional description";
  description_input->width = -FLT_MIN;
  description_input->hooks.callback.add(call([](EquationDialog& d, gui::Item& item) {
    d.description = core::trim(static_cast<gui::InputText&>(item).value);
  }));

  pane.add<gui::Spacer>(ImVec2(0, 6));
  pane.add<gui::Separator>("Expression");
  auto expression_row = pane.add<gui::SameLine>("expression row");
  expr_input = expression_row->add<gui::InputText>("##expression");
  expr_input->value = expression;
  expr_input->hint = "e.g. Q / V";
  expr_input->width = -88;
  expr_input->hooks.callback.add(call([](EquationDialog& d, gui::Item&) { d.update(); }));
  add_sized<gui::Button>(*expression_row, "Functions", {80, 0})
      ->hooks.callback.add(call([](EquationDialog& d, gui::Item&) { d.toggle_functions(); }));
  status = pane.add<gui::Text>("##status");
  status->wrap = true;

  func_box = pane.add<gui::VerticalLayout>("functions");
  func_box->set_show(false);
  auto buttons = func_box->add<gui::HorizontalLayout>("function buttons");
  buttons->wrap = true;
  for (const auto& fn : equations::FUNCTIONS()) {
    auto button = buttons->add<gui::Button>(std::string(fn.name));
    const std::string fn_name(fn.name);
    button->hooks.callback.add(call([fn_name](EquationDialog& d, gui::Item&) {
      d.set_expression(append_function(d.expr_input->value, fn_name));
    }));
    auto tip = buttons->add<gui::Tooltip>("help");
    tip->target = button;
    tip->theme = gui::popup_registry().border_theme;
    tip->add<gui::Text>(std::string(fn.help));
  }

  pane.add<gui::Spacer>(ImVec2(0, 6));
  pane.add<gui::Separator>("Variables");
  auto hint_row = pane.add<gui::HorizontalLayout>("variables hint");
  hint_row->align = gui::HorizontalLayout::Align::justified;
  hint_row->add<gui::Text>("Names in the expression. Drag series here to add them.")->color =
      dialog_color("muted_text");
  hint_row->add<gui::Button>("+ Add variable")
      ->hooks.callback.add(call([](EquationDialog& d, gui::Item&) { d.add_constant(); }));
  vars_box = pane.add<gui::VerticalLayout>("variables");
}

void EquationDialog::build_right_pane(gui::Item& pane) {
  plot = pane.add<plot::Plot>("Output##output");
  plot->size = {0, -54};
  plot->plot_state().no_legend = true;
  plot->plot_state().no_frame = true;
  auto& x = plot->axis(plot::AxisSlot::X1);
  if (file->model()->metadata.is_datetime())
    x.scale = plot::AxisScale::Time;
  else
    x.label = "Time (s)";
  zero_line = plot->add<plot::PlotInfLines>("##zero", true);
  zero_line->set_values({0.0});
  zero_line->no_legend = true;
  zero_line->theme = themes.zero;
  curve = plot->add<plot::PlotLine>("##curve");
  curve->set_xy({0.0, 1.0}, {nan, nan});
  curve->no_legend = true;
  curve->theme = themes.curve;
  stats = pane.add<gui::Text>("##stats");
  stats->color = dialog_color("muted_text");
}

void EquationDialog::build_footer(gui::Item& parent) {
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  const auto call = [weak](auto fn) {
    return [weak, fn](gui::Item&) {
      if (auto self = weak.lock()) fn(*self);
    };
  };
  auto footer = parent.add<gui::HorizontalLayout>("footer");
  footer->align = gui::HorizontalLayout::Align::justified;
  auto left = footer->add<gui::SameLine>("apply to");
  apply_all = left->add<gui::Checkbox>("Also add to other files with the same series");
  apply_all->value = !extra_files.empty();
  apply_all->hooks.callback.add(call([](EquationDialog& d) { d.refresh_apply_to(); }));
  apply_all_info = left->add<gui::Text>("##apply_all_info");
  apply_all_info->color = dialog_color("muted_text");
  auto right = footer->add<gui::SameLine>("buttons");
  add_sized<gui::Button>(*right, "Save to Library", {110, 0})
      ->hooks.callback.add(call([](EquationDialog& d) { d.save_to_library(); }));
  add_sized<gui::Button>(*right, "Cancel", {80, 0})->hooks.callback.add(call([](EquationDialog& d) {
    d.close();
  }));
  ok_button = add_sized<gui::Button>(*right, edit_name ? "Update" : "Create", {80, 0});
  ok_button->hooks.callback.add(call([](EquationDialog& d) { d.on_ok(); }));
}

// --- refresh --------------------------------------------------------------------------------

Equation EquationDialog::equation() const {
  Equation eq;
  for (const std::string& sym : used) {
    const VariablePtr* var = vars.find(sym);
    if (!var) continue;
    if ((*var)->kind == Variable::Kind::series) {
      if (!(*var)->column || (*var)->column->empty())
        throw EquationError("Choose a series for " + sym);
      eq.inputs.set(sym, *(*var)->column);
    } else {
      eq.constants.set(sym, (*var)->value);
    }
  }
  eq.name = core::trim(name_input ? name_input->value : name);
  eq.expression = core::trim(expr_input ? expr_input->value : expression);
  eq.description = description;
  return eq;
}

std::optional<std::string> EquationDialog::name_problem(const std::string& candidate) const {
  if (candidate.empty()) return "Give the new series a name";
  if (candidate != edit_name.value_or(std::string())) {
    const auto names = columns(*file);
    if (std::find(names.begin(), names.end(), candidate) != names.end())
      return "'" + candidate + "' already exists in this file";
  }
  return std::nullopt;
}

void EquationDialog::update(bool force_rows) {
  const std::string text(core::trim(expr_input->value));
  std::optional<std::string> error;
  try {
    sync_vars(equations::names_used(text));
  } catch (const EquationError& e) {
    error = e.what();
  }
  rebuild_rows(force_rows);
  std::optional<Equation> eq;
  if (!error) {
    try {
      eq = equation();
    } catch (const EquationError& e) {
      error = e.what();
    }
  }
  const std::string current_name(core::trim(name_input->value));
  plot->set_label((current_name.empty() ? "Output" : "Output: " + current_name) + "##output");
  if (error) {
    ++*generation_;
    pending_generation_ = 0;
    show_error(*error, text.empty());
  } else if (last_result_ && preview_key(*eq) == last_key_ && !preview_pending()) {
    show_preview(*last_result_);
  } else {
    evaluate_preview(*eq);
  }
  refresh_apply_to();
  gui::ui::wake();
}

// The evaluation runs on the preview worker; only the newest request's result is shown.
void EquationDialog::evaluate_preview(const Equation& eq) {
  valid = false;
  ok_button->set_enabled(false);
  if (!preview_) {
    const files::FileModelPtr& model = file->model();
    if (model->is_lazy()) {
      preview_ = std::make_shared<PreviewSource>(model->tooltip_preview().table, 1);
    } else {
      const std::size_t rows = model->df->row_count();
      preview_ = std::make_shared<PreviewSource>(
          model->df, std::max<std::size_t>(1, (rows + PREVIEW_ROWS - 1) / PREVIEW_ROWS));
    }
  }
  const std::uint64_t generation = ++*generation_;
  pending_generation_ = generation;
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  preview_pool().submit([weak, generation, latest = generation_, eq, source = preview_,
                         key = preview_key(eq)] {
    if (*latest != generation) return;
    auto result = std::make_shared<PreviewResult>();
    try {
      const auto t = source->t();
      const std::vector<double> y =
          equations::compute(eq, t, [&](const std::string& column) { return source->get(column); });
      double sum = 0;
      std::size_t finite = 0;
      result->lo = std::numeric_limits<double>::infinity();
      result->hi = -result->lo;
      for (const double v : y) {
        if (!std::isfinite(v)) continue;
        result->lo = std::min(result->lo, v);
        result->hi = std::max(result->hi, v);
        sum += v;
        ++finite;
      }
      if (finite == 0) throw EquationError("The result has no finite values");
      result->mean = sum / static_cast<double>(finite);
      result->bad = y.size() - finite;
      result->rows = t.size();
      result->t_first = t.front();
      result->t_last = t.back();
      std::tie(result->px, result->py) = downsample_preview(t, y);
    } catch (const EquationError& e) {
      result->error = e.what();
    } catch (const std::exception& e) {
      result->error = std::string("Error: ") + e.what();
    }
    gui::ui::post(
        [weak, generation, result, key] {
          auto self = weak.lock();
          if (!self || !self->window || generation != self->pending_generation_) return;
          self->pending_generation_ = 0;
          self->last_key_ = result->error ? std::string() : key;
          self->last_result_ = result->error ? nullptr : result;
          self->show_preview(*result);
          self->refresh_apply_to();
        },
        "equation_preview");
    gui::ui::wake();
  });
}

void EquationDialog::show_error(const std::string& error, bool expression_empty) {
  valid = false;
  curve->theme = themes.stale;
  expr_input->theme = expression_empty ? nullptr : themes.error;
  set_status(error, expression_empty ? StatusKind::muted : StatusKind::error);
  ok_button->set_enabled(false);
}

void EquationDialog::show_preview(const PreviewResult& result) {
  if (result.error) {
    show_error(*result.error, false);
    return;
  }
  valid = true;
  expr_input->theme = nullptr;
  draw(result);
  const std::string current_name(core::trim(name_input->value));
  const auto problem = name_problem(current_name);
  if (problem) {
    set_status(*problem, StatusKind::error);
  } else if (result.bad == 1) {
    set_status("1 sample is not finite (e.g. divide by zero) - shown as gaps", StatusKind::warn);
  } else if (result.bad > 1) {
    set_status(core::group_thousands(result.bad) +
                   " samples are not finite (e.g. divide by zero) - shown as gaps",
               StatusKind::warn);
  } else {
    set_status("OK", StatusKind::ok);
  }
  ok_button->set_enabled(valid && !busy && !problem);
}

void EquationDialog::draw(const PreviewResult& result) {
  curve->set_xy(result.px, result.py);
  curve->theme = themes.curve;
  double pad = (result.hi - result.lo) * 0.08;
  if (pad == 0) pad = std::fabs(result.hi) * 0.08;
  if (pad == 0) pad = 1.0;
  plot->axis(plot::AxisSlot::Y1).set_range(result.lo - pad, result.hi + pad);
  if (result.rows > 1 && result.t_last > result.t_first)
    plot->axis(plot::AxisSlot::X1).set_range(result.t_first, result.t_last);
  stats->set_label("min " + format_number(result.lo) + "     mean " + format_number(result.mean) +
                   "     max " + format_number(result.hi) + "##stats");
}

// --- variables ------------------------------------------------------------------------------

VariablePtr EquationDialog::new_var(const std::string& sym) const {
  const auto column = default_binding(sym, choices);
  const bool bound = column && !column->empty();
  return std::make_shared<Variable>(
      Variable{bound ? Variable::Kind::series : Variable::Kind::constant, column, 1.0});
}

void EquationDialog::sync_vars(const std::vector<std::string>& names) {
  for (const std::string& sym : names) {
    const auto pending = std::find_if(unused.begin(), unused.end(),
                                      [&](const ParkedPtr& p) { return p->name == sym; });
    const bool newly_used = std::find(used.begin(), used.end(), sym) == used.end();
    if (pending != unused.end() && (newly_used || !vars.contains(sym))) {
      vars.set(sym, std::make_shared<Variable>(
                        Variable{Variable::Kind::constant, std::nullopt, (*pending)->value}));
      unused.erase(pending);
    } else if (!vars.contains(sym)) {
      vars.set(sym, new_var(sym));
    }
  }
  used = names;
}

std::vector<std::string> EquationDialog::taken_names() const {
  std::vector<std::string> taken = used;
  for (const auto& parked : unused) taken.push_back(parked->name);
  return taken;
}

void EquationDialog::add_constant() {
  const auto taken = taken_names();
  const auto free = [&](const std::string& candidate) {
    return std::find(taken.begin(), taken.end(), candidate) == taken.end();
  };
  std::string candidate = "k";
  for (int n = 2; !free(candidate); ++n) candidate = "k" + std::to_string(n);
  unused.push_back(std::make_shared<ParkedConstant>(ParkedConstant{candidate, 1.0}));
  update();
}

void EquationDialog::set_kind(const std::string& sym, Variable::Kind kind) {
  const VariablePtr* var = vars.find(sym);
  if (!var) return;
  (*var)->kind = kind;
  if (kind == Variable::Kind::series && (!(*var)->column || (*var)->column->empty()))
    (*var)->column = default_binding(sym, choices);
  update();
}

void EquationDialog::rename_parked(const ParkedPtr& parked, gui::InputText& input) {
  const std::string cleaned = name_characters(input.value);
  if (cleaned != input.value) input.set_value(cleaned);
  parked->name = cleaned;
  update();
}

void EquationDialog::insert_parked(const ParkedPtr& parked) {
  const std::string sym = parked->name;
  if (!equations::valid_variable_name(sym)) {
    set_status("'" + sym + "' is not a valid name (letters, digits, _)", StatusKind::error);
    return;
  }
  if (std::any_of(unused.begin(), unused.end(),
                  [&](const ParkedPtr& p) { return p != parked && p->name == sym; })) {
    set_status("'" + sym + "' is defined twice", StatusKind::error);
    return;
  }
  vars.set(sym, std::make_shared<Variable>(
                    Variable{Variable::Kind::constant, std::nullopt, parked->value}));
  std::erase(unused, parked);
  set_expression(append_name(expr_input->value, sym));
}

void EquationDialog::remove_parked(const ParkedPtr& parked) {
  std::erase(unused, parked);
  update();
}

void EquationDialog::set_expression(const std::string& text, bool focus) {
  expr_input->set_value(text);
  if (focus) expr_input->focus();
  update(true);
}

void EquationDialog::toggle_functions() {
  func_box->set_show(!func_box->show());
  gui::ui::wake();
}

void EquationDialog::rebuild_rows(bool force) {
  std::string signature;
  for (const std::string& sym : used) {
    const VariablePtr* var = vars.find(sym);
    signature += sym + '\x1f';
    if (var)
      signature +=
          ((*var)->kind == Variable::Kind::series ? "s:" : "c:") + (*var)->column.value_or("\x1d");
    signature += '\x1e';
  }
  for (const auto& parked : unused)
    signature += std::to_string(reinterpret_cast<std::uintptr_t>(parked.get())) + ';';
  if (signature == rows_sig_ && !force) return;
  rows_sig_ = signature;

  std::weak_ptr<EquationDialog> weak = weak_from_this();
  const auto call = [weak](auto fn) {
    return [weak, fn](gui::Item& item) {
      if (auto self = weak.lock()) fn(*self, item);
    };
  };
  const ImVec4 muted = dialog_color("muted_text");
  vars_box->clear_children();
  for (const std::string& sym : used) {
    const VariablePtr* found = vars.find(sym);
    if (!found) continue;
    const VariablePtr var = *found;
    const bool series = var->kind == Variable::Kind::series;
    auto row = vars_box->add<gui::SameLine>("row " + sym);
    add_sized<gui::Button>(*row, sym + "##sym", {SYM_WIDTH, 0});
    auto series_toggle = add_sized<gui::Button>(*row, "Series##" + sym, {TOGGLE_WIDTH, 0});
    series_toggle->theme = series ? themes.active : nullptr;
    series_toggle->hooks.callback.add(
        call([sym](EquationDialog& d, gui::Item&) { d.set_kind(sym, Variable::Kind::series); }));
    auto constant_toggle = add_sized<gui::Button>(*row, "Constant##" + sym, {TOGGLE_WIDTH, 0});
    constant_toggle->theme = series ? nullptr : themes.active;
    constant_toggle->hooks.callback.add(
        call([sym](EquationDialog& d, gui::Item&) { d.set_kind(sym, Variable::Kind::constant); }));
    if (series) {
      const auto label = var->column ? label_for(*var->column) : std::nullopt;
      auto pick = add_sized<gui::Button>(*row, label.value_or("(choose series)") + "##pick " + sym,
                                         {-FLT_MIN, 0});
      pick->hooks.callback.add(call([var](EquationDialog& d, gui::Item&) { d.open_picker(var); }));
      pick->accepted_drop_types = {std::string(gui::payload_item_series)};
      pick->hooks.drop.add([weak, var](gui::Item&, const gui::DropData& drop) {
        if (auto self = weak.lock()) self->on_row_drop(var, payload_channels(drop));
      });
    } else {
      auto value = row->add<gui::InputDouble>("##value " + sym);
      value->value = var->value;
      value->format = "%.6g";
      value->step = 0;
      value->width = -FLT_MIN;
      value->hooks.callback.add(call([var](EquationDialog& d, gui::Item& item) {
        var->value = static_cast<gui::InputDouble&>(item).value;
        d.update();
      }));
    }
  }
  for (const ParkedPtr& parked : unused) {
    auto row = vars_box->add<gui::SameLine>("parked");
    auto name_field = row->add<gui::InputText>("##parked name");
    name_field->value = parked->name;
    name_field->width = SYM_WIDTH;
    name_field->hooks.callback.add(call([parked](EquationDialog& d, gui::Item& item) {
      d.rename_parked(parked, static_cast<gui::InputText&>(item));
    }));
    auto label = add_sized<gui::Button>(*row, "Constant (not used yet)", {2 * TOGGLE_WIDTH + 8, 0});
    label->set_enabled(false);
    label->theme = themes.muted_text;
    auto value = row->add<gui::InputDouble>("##parked value");
    value->value = parked->value;
    value->format = "%.6g";
    value->step = 0;
    value->width = -92;
    value->hooks.callback.add(call([parked](EquationDialog& d, gui::Item& item) {
      parked->value = static_cast<gui::InputDouble&>(item).value;
      d.update();
    }));
    auto insert = add_sized<gui::Button>(*row, "Insert", {54, 0});
    insert->theme = themes.accent_text;
    insert->hooks.callback.add(
        call([parked](EquationDialog& d, gui::Item&) { d.insert_parked(parked); }));
    add_sized<gui::Button>(*row, "x", {24, 0})
        ->hooks.callback.add(
            call([parked](EquationDialog& d, gui::Item&) { d.remove_parked(parked); }));
  }
  auto time_row = vars_box->add<gui::SameLine>("time row");
  add_sized<gui::Button>(*time_row, "t##time", {SYM_WIDTH, 0})->theme = themes.muted_text;
  auto time_rest = time_row->add<gui::HorizontalLayout>("time insert");
  time_rest->align = gui::HorizontalLayout::Align::justified;
  time_rest->add<gui::Text>("Built-in  \xC2\xB7  Time (s)")->color = muted;
  auto insert_t = add_sized<gui::Button>(*time_rest, "Insert##t", {54, 0});
  insert_t->theme = themes.accent_text;
  insert_t->hooks.callback.add(call([](EquationDialog& d, gui::Item&) {
    d.set_expression(append_name(d.expr_input->value, "t"));
  }));
}

// --- series drops and the picker ------------------------------------------------------------

std::vector<std::shared_ptr<SeriesWidget>> EquationDialog::dropped_series(
    const files::ChannelRefs& carried, bool& refused) {
  std::set<std::string> valid_columns;
  for (const auto& [label, column] : choices) valid_columns.insert(column);
  const auto rows = series_widgets(*file);
  std::vector<std::shared_ptr<SeriesWidget>> out;
  for (const auto& channel : carried) {
    if (channel.file != file->record_uid() || !valid_columns.contains(channel.column)) continue;
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
      return r->original_column_name() == channel.column;
    });
    if (row != rows.end()) out.push_back(*row);
  }
  refused = out.size() < carried.size();
  if (refused) set_status("Only series of this file can be used", StatusKind::error);
  return out;
}

void EquationDialog::on_drop(const files::ChannelRefs& carried) {
  std::string expr = expr_input->value;
  bool refused = false;
  const auto usable = dropped_series(carried, refused);
  for (const auto& row : usable) {
    const std::string column = row->original_column_name();
    const bool bound = std::any_of(used.begin(), used.end(), [&](const std::string& sym) {
      const VariablePtr* var = vars.find(sym);
      return var && (*var)->kind == Variable::Kind::series && (*var)->column == column;
    });
    if (bound) continue;
    std::vector<std::string> taken = taken_names();
    for (const auto& [sym, var] : vars) taken.push_back(sym);
    const std::string sym = equations::letter_names(1, taken).front();
    vars.set(sym, std::make_shared<Variable>(Variable{Variable::Kind::series, column, 1.0}));
    used.push_back(sym);
    const std::string stripped(core::trim(expr));
    if (stripped.starts_with("mean(") && stripped.ends_with(")") &&
        std::count(stripped.begin(), stripped.end(), '(') == 1)
      expr = stripped.substr(0, stripped.size() - 1) + ", " + sym + ")";
    else
      expr = append_name(expr, sym);
  }
  set_expression(expr);
  if (refused) set_status("Only series of this file can be used", StatusKind::error);
}

void EquationDialog::on_row_drop(const VariablePtr& var, const files::ChannelRefs& carried) {
  bool refused = false;
  const auto usable = dropped_series(carried, refused);
  if (usable.empty()) return;
  var->column = usable.front()->original_column_name();
  update();
  if (refused) set_status("Only series of this file can be used", StatusKind::error);
}

std::shared_ptr<gui::Popup> EquationDialog::make_popup(float width) {
  auto& registry = gui::popup_registry();
  registry.close_all_popups();
  popup = std::make_shared<gui::Popup>("equation popup");
  popup->theme = registry.border_theme;
  if (auto host = registry.host()) host->attach(popup);
  registry.register_popup(popup);
  popup->add<gui::Spacer>(ImVec2(width, 0));
  popup->open();
  return popup;
}

void EquationDialog::open_picker(const VariablePtr& var) {
  auto picker = make_popup(360);
  auto search = picker->add<gui::InputText>("##search");
  search->hint = "filter series...";
  search->width = -FLT_MIN;
  auto count = picker->add<gui::Text>("##count");
  count->color = dialog_color("muted_text");
  auto list = picker->add<gui::ChildWindow>("series list");
  list->size = {0, 300};
  list->theme = themes.clear_child;
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  std::weak_ptr<gui::Popup> weak_popup = picker;
  const auto fill = [weak, var, weak_search = std::weak_ptr<gui::InputText>(search),
                     weak_count = std::weak_ptr<gui::Text>(count),
                     weak_list = std::weak_ptr<gui::ChildWindow>(list), weak_popup] {
    auto self = weak.lock();
    auto search_field = weak_search.lock();
    auto count_text = weak_count.lock();
    auto list_box = weak_list.lock();
    if (!self || !search_field || !count_text || !list_box) return;
    const auto words = search_words(search_field->value);
    list_box->clear_children();
    std::size_t matches = 0, shown = 0;
    for (const auto& [label, column] : self->choices) {
      const std::string key = lower(label);
      if (!std::all_of(words.begin(), words.end(),
                       [&](const std::string& w) { return key.find(w) != std::string::npos; }))
        continue;
      ++matches;
      if (shown == PICKER_MAX_ROWS) continue;
      ++shown;
      auto entry = list_box->add<gui::Selectable>(label + "##" + column);
      entry->value = var->column == column;
      entry->hooks.callback.add([weak, var, column, weak_popup](gui::Item&) {
        auto dialog = weak.lock();
        if (!dialog) return;
        var->column = column;
        if (auto p = weak_popup.lock()) p->remove();
        dialog->update();
      });
    }
    count_text->set_label(shown == matches
                              ? core::group_thousands(matches) + " series##count"
                              : "showing " + std::to_string(shown) + " of " +
                                    core::group_thousands(matches) + " - type to narrow##count");
    gui::ui::wake();
  };
  search->hooks.callback.add([fill](gui::Item&) { fill(); });
  fill();
  search->focus();
}

// --- library --------------------------------------------------------------------------------

void EquationDialog::show_library() {
  const auto entries = equations::load_library(core::user_folder()).equations;
  auto list_popup = make_popup(420);
  list_popup->add<gui::Text>("Saved equations (~/.trazzo/equations.json)")->color =
      dialog_color("muted_text");
  if (entries.empty()) list_popup->add<gui::Text>("Nothing saved yet - use Save to Library.");
  auto list = list_popup->add<gui::ChildWindow>("library list");
  list->size = {
      0,
      std::min(320.0f, 28.0f * static_cast<float>(std::max<std::size_t>(1, entries.size())) + 8)};
  list->theme = themes.clear_child;
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  std::weak_ptr<gui::Popup> weak_popup = list_popup;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Equation& entry = entries[i];
    auto row = list->add<gui::SameLine>("entry");
    auto use = add_sized<gui::Selectable>(
        *row, entry.name + "   " + entry.expression + "##" + std::to_string(i), {370, 0});
    use->hooks.callback.add([weak, weak_popup, entry](gui::Item&) {
      if (auto p = weak_popup.lock()) p->remove();
      if (auto self = weak.lock()) self->apply_library_entry(entry);
    });
    if (!entry.description.empty()) {
      auto tip = row->add<gui::Tooltip>("description");
      tip->target = use;
      tip->add<gui::Text>(entry.description)->wrap = true;
    }
    add_sized<gui::Button>(*row, "x##" + std::to_string(i), {24, 0})
        ->hooks.callback.add([weak_popup, entry](gui::Item&) {
          if (auto p = weak_popup.lock()) p->remove();
          auto library = equations::load_library(core::user_folder()).equations;
          std::erase_if(library, [&](const Equation& e) { return e.name == entry.name; });
          equations::save_library(library, core::user_folder());
        });
  }
}

void EquationDialog::apply_library_entry(const Equation& entry) {
  std::vector<std::string> names;
  try {
    names = equations::names_used(entry.expression);
  } catch (const EquationError&) {
  }
  std::vector<std::string> variables;
  for (const auto& sym : names)
    if (!entry.constants.contains(sym)) variables.push_back(sym);
  std::vector<std::string> columns_of_choices;
  for (const auto& [label, column] : choices) columns_of_choices.push_back(column);
  const auto guesses = equations::auto_bind(variables, entry.hints, columns_of_choices);
  for (const auto& sym : variables) {
    const std::string* guess = guesses.find(sym);
    if (entry.hints.contains(sym) && guess && !guess->empty())
      vars.set(sym, std::make_shared<Variable>(Variable{Variable::Kind::series, *guess, 1.0}));
  }
  for (const auto& [constant, value] : entry.constants)
    vars.set(constant,
             std::make_shared<Variable>(Variable{Variable::Kind::constant, std::nullopt, value}));
  description = entry.description;
  description_input->set_value(entry.description);
  if (core::trim(name_input->value).empty()) name_input->set_value(unique_name(*file, entry.name));
  set_expression(entry.expression, false);
}

void EquationDialog::save_to_library() {
  Equation eq;
  try {
    eq = equation();
    equations::names_used(eq.expression);
    if (eq.name.empty()) throw EquationError("give it a name first");
  } catch (const EquationError& e) {
    set_status(std::string("Not saved: ") + e.what(), StatusKind::error);
    return;
  }
  const Equation entry = equations::library_entry(eq);
  auto library = equations::load_library(core::user_folder()).equations;
  std::erase_if(library, [&](const Equation& e) { return e.name == entry.name; });
  library.push_back(entry);
  equations::save_library(library, core::user_folder());
  set_status("Saved '" + entry.name + "' to the library", StatusKind::ok);
}

// --- commit ---------------------------------------------------------------------------------

std::vector<std::shared_ptr<FileWidget>> EquationDialog::target_files() const {
  if (!apply_all || !apply_all->value || edit_name) return {};
  std::vector<std::string> required;
  for (const auto& sym : used) {
    const VariablePtr* var = vars.find(sym);
    if (!var || (*var)->kind != Variable::Kind::series || !(*var)->column ||
        (*var)->column->empty())
      continue;
    if (std::find(required.begin(), required.end(), *(*var)->column) == required.end())
      required.push_back(*(*var)->column);
  }
  if (required.empty()) return {};
  return files_with_columns(required, file.get());
}

void EquationDialog::refresh_apply_to() {
  if (edit_name) {
    apply_all->set_show(false);
    apply_all_info->set_label(
        "Editing updates this file's channel and anything plotted from it.##apply_all_info");
    return;
  }
  if (!apply_all->value) {
    apply_all_info->set_label("##apply_all_info");
    return;
  }
  const auto others = target_files();
  if (others.empty()) {
    apply_all_info->set_label("(no other open file has them)##apply_all_info");
    return;
  }
  std::string names = others[0]->label();
  if (others.size() > 1) names += ", " + others[1]->label();
  if (others.size() > 2) names += " ...";
  apply_all_info->set_label("(" + std::to_string(others.size()) + " more: " + names +
                            ")##apply_all_info");
}

void EquationDialog::on_ok() {
  if (busy) return;
  Equation eq;
  try {
    eq = equation();
    const auto names = columns(*file);
    eq.validate(names);
  } catch (const EquationError& e) {
    set_status(e.what(), StatusKind::error);
    return;
  }
  const auto targets = target_files();
  busy = true;
  ok_button->set_enabled(false);
  set_status("Computing...", StatusKind::muted);
  equation_pool().submit([self = shared_from_this(), eq, targets] { self->commit(eq, targets); });
}

void EquationDialog::commit(const Equation& eq,
                            const std::vector<std::shared_ptr<FileWidget>>& targets) {
  std::weak_ptr<EquationDialog> weak = weak_from_this();
  try {
    apply_equation(file, eq, edit_name);
  } catch (const std::exception& e) {
    if (!dynamic_cast<const EquationError*>(&e))
      core::error_logger().error("Equation channel failed: {}", e.what());
    gui::ui::post(
        [weak, message = std::string(e.what())] {
          auto self = weak.lock();
          if (!self) return;
          self->busy = false;
          if (!self->window) return;
          self->set_status(message, StatusKind::error);
          self->ok_button->set_enabled(true);
        },
        "equation_commit_failed");
    gui::ui::wake();
    return;
  }
  std::vector<std::string> skipped;
  for (const auto& target : targets) {
    std::string label;
    try {
      Equation copy = Equation::from_dict(eq.to_dict());
      copy.name = gui::ui::call([&] {
                    label = target->label();
                    return unique_name(*target, eq.name);
                  }).get();
      apply_equation(target, copy);
    } catch (const std::exception& e) {
      skipped.push_back(label + ": " + e.what());
    }
  }
  std::string text = (edit_name ? "Updated '" : "Created '") + eq.name + "'";
  if (!targets.empty())
    text += " in " + std::to_string(1 + targets.size() - skipped.size()) + " files";
  gui::ui::post(
      [weak, text, skipped] {
        if (auto self = weak.lock()) self->close();
        show_toast(ToastKind::success, text);
        if (skipped.empty()) return;
        std::string failed;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, skipped.size()); ++i)
          failed += (i ? "; " : "") + skipped[i];
        show_toast(ToastKind::error, "Not added to: " + failed);
      },
      "equation_commit_done");
  gui::ui::wake();
}

// --- entry points ---------------------------------------------------------------------------

std::shared_ptr<EquationDialog> open_dialog() { return open_dialog_slot().lock(); }

void open_equation_dialog(const std::shared_ptr<FileWidget>& file,
                          std::vector<std::shared_ptr<SeriesWidget>> input_series,
                          std::shared_ptr<SeriesWidget> edit_series,
                          std::vector<std::shared_ptr<FileWidget>> other_files) {
  if (auto current = open_dialog()) current->close();
  auto dialog = std::make_shared<EquationDialog>(file, std::move(input_series),
                                                 std::move(edit_series), std::move(other_files));
  open_dialog_slot() = dialog;
  dialog->open();
}

void quick_equation(const std::vector<std::shared_ptr<SeriesWidget>>& series_list,
                    const std::string& op) {
  const std::size_t n = series_list.size();
  const bool pair = op == "diff" || op == "ratio";
  if (!pair && op != "mean" && op != "sum" && op != "product")
    throw std::invalid_argument("unknown quick equation '" + op + "'");
  if (n < 2 || (pair && n != 2)) throw std::invalid_argument("too few series for '" + op + "'");
  FileWidget* file = series_list.front()->file();
  if (!file) throw std::invalid_argument("the series has no file");
  const auto names = equations::letter_names(static_cast<int>(n));
  std::vector<std::string> labels;
  Equation eq;
  for (std::size_t i = 0; i < n; ++i) {
    eq.inputs.set(names[i], series_list[i]->original_column_name());
    labels.push_back(series_list[i]->label());
  }
  const auto joined = [](const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
    return out;
  };
  std::string proposed;
  if (op == "mean") {
    eq.expression = "mean(" + joined(names, ", ") + ")";
    proposed = "mean(" + joined(labels, ", ") + ")";
  } else {
    const std::string separator = op == "sum"       ? " + "
                                  : op == "product" ? " * "
                                  : op == "diff"    ? " - "
                                                    : " / ";
    eq.expression = joined(names, separator);
    proposed = joined(labels, separator);
  }
  eq.name = unique_name(*file, proposed);
  auto target = std::static_pointer_cast<FileWidget>(file->shared_from_this());
  equation_pool().submit([target, eq] {
    try {
      apply_equation(target, eq);
    } catch (const EquationError& e) {
      show_toast(ToastKind::error, std::string("Equation not created: ") + e.what());
    } catch (const std::exception& e) {
      core::error_logger().error("Quick equation failed: {}", e.what());
      show_toast(ToastKind::error, std::string("Equation not created: ") + e.what());
    }
  });
}

}  // namespace trazzo::sidebar
