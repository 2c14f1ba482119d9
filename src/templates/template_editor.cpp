#include "templates/template_editor.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "commands/bus.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"
#include "gui/dialogs.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "plot/subplots_item.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"
#include "templates/template_widgets.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;

const core::Logger& editor_logger() {
  static const core::Logger logger = core::get_logger("TEMPLATE_EDITOR");
  return logger;
}

struct FactorRow {
  const char* key;
  const char* operation;
  double TransformValues::*field;
  double identity;
};
// The editor's order of the six factors.
constexpr FactorRow factor_rows[] = {
    {"y_mult", "multiply_y", &TransformValues::y_mult, 1.0},
    {"y_div", "divide_y", &TransformValues::y_div, 1.0},
    {"y_add", "add_y", &TransformValues::y_add, 0.0},
    {"x_mult", "multiply_x", &TransformValues::x_mult, 1.0},
    {"x_div", "divide_x", &TransformValues::x_div, 1.0},
    {"x_add", "add_x", &TransformValues::x_add, 0.0},
};

constexpr const char* kind_names[] = {"Line", "Scatter", "Sample & Hold"};
constexpr std::size_t shown_pattern_chars = 22;
constexpr int demo_points = 200;

bool contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void remove_first(std::vector<std::string>& list, const std::string& value) {
  if (auto at = std::find(list.begin(), list.end(), value); at != list.end()) list.erase(at);
}

std::string shown_pattern(const std::string& pattern) {
  const auto chars = core::decode_utf8(pattern);
  if (chars.size() <= shown_pattern_chars) return pattern;
  std::string out;
  for (std::size_t i = 0; i < shown_pattern_chars - 3; ++i) core::append_utf8(out, chars[i]);
  return out + "...";
}

TransformValues values_of(const SubplotConfig& cell, const std::string& pattern) {
  for (const auto& [p, f] : group_transforms_by_pattern(cell.transformations))
    if (p == pattern) return f;
  return {};
}

SeriesType kind_of(const SubplotConfig& cell, const std::string& pattern) {
  if (contains(cell.scatter_series, pattern)) return SeriesType::Scatter;
  if (contains(cell.stairs_series, pattern)) return SeriesType::Stairs;
  return SeriesType::Line;
}

template <class T>
std::shared_ptr<T> form_item(
    const std::vector<std::pair<std::string, std::weak_ptr<gui::Item>>>& form,
    const std::string& key) {
  for (const auto& [k, item] : form)
    if (k == key) return std::dynamic_pointer_cast<T>(item.lock());
  return nullptr;
}

std::shared_ptr<gui::Button> add_button(gui::Item& parent, const std::string& label, float width,
                                        std::function<void()> run) {
  auto button = parent.add<gui::Button>(label);
  button->size = {width, 0};
  button->hover_cursor = ImGuiMouseCursor_Hand;
  button->hooks.callback.add([run = std::move(run)](gui::Item&) { run(); });
  return button;
}

// Runs `fn` on the editor while it exists.
template <class Fn>
auto bound(const std::weak_ptr<TemplateEditorDialog>& weak, Fn fn) {
  return [weak, fn](auto&&...) {
    if (auto self = weak.lock()) fn(*self);
  };
}

}  // namespace

TransformGroups group_transforms_by_pattern(const std::vector<Transformation>& transforms) {
  TransformGroups groups;
  for (const auto& t : transforms) {
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == t.series_pattern; });
    if (group == groups.end())
      group = groups.insert(groups.end(), {t.series_pattern, TransformValues{}});
    for (const auto& row : factor_rows)
      if (t.operation == row.operation) group->second.*row.field = t.value;
  }
  return groups;
}

std::vector<Transformation> flatten_transform_groups(const TransformGroups& groups) {
  std::vector<Transformation> records;
  for (const auto& [pattern, factors] : groups)
    for (const auto& row : factor_rows)
      if (factors.*row.field != row.identity)
        records.push_back({pattern, row.operation, factors.*row.field});
  return records;
}

double& factor_of(TransformValues& factors, const std::string& key) {
  for (const auto& row : factor_rows)
    if (key == row.key) return factors.*row.field;
  throw std::invalid_argument("no transform factor " + key);
}

TemplateEditorDialog::TemplateEditorDialog(std::shared_ptr<TemplateTab> tab) : tab_(tab) {}

void TemplateEditorDialog::open() {
  auto tab = tab_.lock();
  if (!tab) return;
  template_ = std::make_shared<Template>(derive_template_from_plot(*tab));
  ensure_subplots();
  highlight_theme_ = std::make_shared<gui::Theme>();
  highlight_theme_->plot_color(plot::kColorPlotBorder, ImVec4(0.26f, 0.59f, 0.98f, 1.0f));
  build_dialog();
}

// --- the working copy ---

void TemplateEditorDialog::ensure_subplots() {
  auto& cells = template_->subplots;
  const std::optional<AxisConfig> reference =
      cells.empty() ? std::nullopt : std::optional(cells.front().x_axis);
  for (int row = 0; row < template_->grid.rows; ++row) {
    for (int col = 0; col < template_->grid.cols; ++col) {
      const bool listed = std::any_of(cells.begin(), cells.end(), [&](const auto& c) {
        return c.position == std::pair{row, col};
      });
      if (listed) continue;
      SubplotConfig cell;
      cell.position = {row, col};
      if (reference) cell.x_axis = *reference;
      cells.push_back(std::move(cell));
    }
  }
}

SubplotConfig& TemplateEditorDialog::get_subplot(int row, int col) {
  auto& cells = template_->subplots;
  for (auto& cell : cells)
    if (cell.position == std::pair{row, col}) return cell;
  SubplotConfig cell;
  cell.position = {row, col};
  if (!cells.empty()) cell.x_axis = cells.front().x_axis;
  return cells.emplace_back(std::move(cell));
}

void TemplateEditorDialog::flush_subplot_fields() {
  if (form_.empty()) return;
  if (auto title = form_item<gui::InputText>(form_, "title")) current().title = title->value;
  auto read_axis = [this](AxisConfig& axis, const std::string& prefix, bool with_label) {
    if (with_label)
      if (auto label = form_item<gui::InputText>(form_, prefix + "_label"))
        axis.label = label->value;
    auto box = form_item<gui::Checkbox>(form_, prefix + "_manual");
    const bool manual = box && box->value;
    axis.lock_min = axis.lock_max = manual;
    axis.auto_ = !manual;
    if (manual) {
      if (auto min = form_item<gui::InputDouble>(form_, prefix + "_min")) axis.min = min->value;
      if (auto max = form_item<gui::InputDouble>(form_, prefix + "_max")) axis.max = max->value;
    } else {
      axis.min.reset();
      axis.max.reset();
    }
  };
  read_axis(current().y_axis, "y", true);
  read_axis(current().y_axis2, "y2", true);
  read_axis(current().x_axis, "x", false);
}

void TemplateEditorDialog::on_rows_change(int rows) {
  template_->grid.rows = rows;
  ensure_subplots();
  auto& [r, c] = selected_cell;
  if (r >= rows) selected_cell = {rows - 1, std::min(c, template_->grid.cols - 1)};
  rebuild_live_preview();
  rebuild_subplot_detail();
}

void TemplateEditorDialog::on_cols_change(int cols) {
  template_->grid.cols = cols;
  ensure_subplots();
  auto& [r, c] = selected_cell;
  if (c >= cols) selected_cell = {std::min(r, template_->grid.rows - 1), cols - 1};
  rebuild_live_preview();
  rebuild_subplot_detail();
}

void TemplateEditorDialog::select_cell(int row, int col) {
  flush_subplot_fields();
  selected_cell = {row, col};
  update_preview_selection();
  rebuild_subplot_detail();
}

void TemplateEditorDialog::on_new() {
  template_ = std::make_shared<Template>("New Template");
  SubplotConfig cell;
  cell.position = {0, 0};
  template_->subplots.push_back(cell);
  refresh_after_replace();
}

void TemplateEditorDialog::refresh_after_replace() {
  selected_cell = {0, 0};
  if (auto name = name_input_.lock()) name->value = template_->name;
  if (auto desc = desc_input_.lock()) desc->value = template_->description;
  rebuild_live_preview();
  rebuild_subplot_detail();
}

// --- series patterns ---

bool TemplateEditorDialog::add_pattern(const std::string& text) {
  const std::string pattern(core::trim(text));
  if (pattern.empty()) return false;
  if (contains(current().series_names, pattern)) {
    gui::show_warning_notification("Pattern '" + pattern + "' is already in this subplot");
    return false;
  }
  current().series_names.push_back(pattern);
  refresh_series();
  refresh_preview_plot(selected_cell.first, selected_cell.second);
  return true;
}

void TemplateEditorDialog::delete_pattern(std::size_t index) {
  if (index >= current().series_names.size()) return;
  const std::string pattern = current().series_names[index];
  current().series_names.erase(current().series_names.begin() + static_cast<std::ptrdiff_t>(index));
  remove_first(expanded_, pattern);
  remove_first(current().scatter_series, pattern);
  remove_first(current().stairs_series, pattern);
  if (contains(current().y2_series, pattern)) {
    remove_first(current().y2_series, pattern);
    sync_y2_section();
  }
  auto groups = group_transforms_by_pattern(current().transformations);
  std::erase_if(groups, [&](const auto& g) { return g.first == pattern; });
  current().transformations = flatten_transform_groups(groups);
  refresh_series();
  refresh_preview_plot(selected_cell.first, selected_cell.second);
}

void TemplateEditorDialog::set_pattern_kind(const std::string& pattern, SeriesType kind) {
  remove_first(current().scatter_series, pattern);
  remove_first(current().stairs_series, pattern);
  if (kind == SeriesType::Scatter) current().scatter_series.push_back(pattern);
  if (kind == SeriesType::Stairs) current().stairs_series.push_back(pattern);
  refresh_preview_plot(selected_cell.first, selected_cell.second);
}

void TemplateEditorDialog::set_pattern_y2(const std::string& pattern, bool y2) {
  if (y2 && !contains(current().y2_series, pattern)) current().y2_series.push_back(pattern);
  if (!y2) remove_first(current().y2_series, pattern);
  sync_y2_section();
  refresh_preview_plot(selected_cell.first, selected_cell.second);
}

void TemplateEditorDialog::set_pattern_factor(const std::string& pattern, const std::string& key,
                                              double value) {
  auto groups = group_transforms_by_pattern(current().transformations);
  auto group =
      std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == pattern; });
  if (group == groups.end()) group = groups.insert(groups.end(), {pattern, TransformValues{}});
  factor_of(group->second, key) = value;
  current().transformations = flatten_transform_groups(groups);
}

// --- files and the tab ---

void TemplateEditorDialog::open_template_file(const std::string& path) {
  try {
    auto loaded = std::make_shared<Template>(template_manager().load_template(path));
    template_ = std::move(loaded);
    ensure_subplots();
    refresh_after_replace();
  } catch (const std::exception& e) {
    gui::show_error_notification(std::string("Failed to open template: ") + e.what());
  }
}

void TemplateEditorDialog::do_save(const std::string& path, bool show_file_name) {
  try {
    const std::string stem = core::path_from_utf8(path).stem().string();
    template_->name = stem;
    template_manager().save_template(*template_, path);
    if (auto tab = tab_.lock()) set_template_file(*tab, stem, path);
    if (auto name = name_input_.lock()) name->value = stem;
    gui::show_success_notification(
        "Saved: " + (show_file_name ? core::path_from_utf8(path).filename().string() : stem));
  } catch (const std::exception& e) {
    gui::show_error_notification(std::string("Save failed: ") + e.what());
  }
}

void TemplateEditorDialog::on_save() {
  flush_subplot_fields();
  auto tab = tab_.lock();
  const std::optional<std::string> path = tab ? tab->state.current_template_path : std::nullopt;
  if (!path || path->empty()) {
    open_dialog_for(true);
    return;
  }
  const std::string current_stem = core::path_from_utf8(*path).stem().string();
  const std::string desired = TemplateManager::sanitize_filename(template_->name);
  if (tab->state.path_from_workspace) {
    // A file a workspace named is not the user's to lose: it is written beside, never moved,
    // and replaced only after a yes.
    const fs::path target =
        core::path_from_utf8(*path).parent_path() /
        core::path_from_utf8(desired + core::path_from_utf8(*path).extension().string());
    auto write = [weak = weak_from_this(), target = target.string()] {
      if (auto self = weak.lock()) self->do_save(target, false);
    };
    if (fs::exists(target))
      gui::show_confirm_dialog("Overwrite Template?",
                               "'" + desired + "' already exists. Overwrite?", write, "Overwrite",
                               "Cancel", 340);
    else
      write();
    return;
  }
  if (desired == current_stem) {
    do_save(*path, false);
    return;
  }
  const fs::path new_path =
      core::path_from_utf8(*path).parent_path() /
      core::path_from_utf8(desired + core::path_from_utf8(*path).extension().string());
  auto rename = [weak = weak_from_this(), old_path = *path, new_path] {
    auto self = weak.lock();
    if (!self) return;
    try {
      fs::rename(core::path_from_utf8(old_path), new_path);
      auto replace_in = [&](std::vector<std::string> list, auto save) {
        if (auto at = std::find(list.begin(), list.end(), old_path); at != list.end()) {
          *at = new_path.string();
          save(list);
        }
      };
      replace_in(template_manager().get_recent_templates(),
                 [](const auto& list) { template_manager().save_recent_templates(list); });
      replace_in(template_manager().get_favourites(),
                 [](const auto& list) { template_manager().save_favourites(list); });
    } catch (const std::exception& e) {
      gui::show_error_notification(std::string("Save failed: ") + e.what());
      return;
    }
    self->do_save(new_path.string(), false);
  };
  if (fs::exists(new_path)) {
    gui::show_confirm_dialog("Overwrite Template?", "'" + desired + "' already exists. Overwrite?",
                             rename, "Overwrite", "Cancel", 340);
  } else {
    rename();
  }
}

void TemplateEditorDialog::save_as(const std::string& chosen) {
  do_save(settle_template_path(chosen), true);
}

void TemplateEditorDialog::open_dialog_for(bool save) {
  const fs::path folder = template_manager().template_dir();
  fs::create_directories(folder);
  const std::vector<platform::FileFilter> filters{{"Trazzo Template files (.yaml)", {"yaml"}},
                                                  {"All Files", {"*"}}};
  auto answer = [weak = weak_from_this(), save](std::vector<fs::path> paths) {
    gui::ui::post(
        [weak, save, paths] {
          auto self = weak.lock();
          if (!self || paths.empty()) return;
          if (save)
            self->save_as(paths.front().string());
          else
            self->open_template_file(paths.front().string());
        },
        save ? "template_editor_save_as" : "template_editor_open");
  };
  const auto& services = core::app().services<TemplateUiServices>();
  if (save && services.save_file) {
    services.save_file({"Save Template As", folder.string(),
                        TemplateManager::sanitize_filename(template_->name) + ".yaml", filters},
                       answer);
  } else if (!save && services.open_files) {
    services.open_files({"Open Template", folder.string(), false, filters}, answer);
  }
}

bool TemplateEditorDialog::on_apply() {
  flush_subplot_fields();
  try {
    commands::bus().dispatch(
        tab_command<ApplyTemplateCommand>(tab_.lock(), std::nullopt, template_));
  } catch (const std::exception& e) {
    gui::show_error_notification(std::string("Apply failed: ") + e.what());
    editor_logger().error("Apply template error: {}", e.what());
    return false;
  }
  on_cancel();
  return true;
}

void TemplateEditorDialog::on_cancel() {
  if (auto window = dialog_.lock()) window->remove();
}

// --- the window ---

void TemplateEditorDialog::build_dialog() {
  auto window = std::make_shared<gui::Window>("Template Editor");
  window->modal = true;
  window->closable = true;
  window->no_collapse = true;
  window->theme = gui::popup_registry().border_theme;
  const ImVec2 viewport = gui::popup_registry().viewport_size();
  window->set_size({std::min(900.0f, std::floor(viewport.x - 40)),
                    std::min(600.0f, std::floor(viewport.y - 40))});
  window->set_pos({std::max(0.0f, std::floor(viewport.x / 2 - 450)),
                   std::max(0.0f, std::floor(viewport.y / 2 - 300))});
  // The window owns its editor: the editor goes with the window.
  window->user_data = shared_from_this();
  window->hooks.close.add([](gui::Item& self) { self.remove(); });
  dialog_ = window;
  build_header(*window);
  auto body = window->add<gui::SameLine>("##editor_body");
  auto left = body->add<gui::ChildWindow>("##editor_cell");
  left->size = {400, -4};
  detail_ = left->add<gui::VerticalLayout>("##cell_detail");
  auto right = body->add<gui::ChildWindow>("##editor_preview");
  right->size = {0, -4};
  preview_container_ = right->add<gui::VerticalLayout>("##preview");
  right->add<gui::Spacer>(ImVec2(0, 4));
  build_grid_section(*right);
  rebuild_live_preview();
  rebuild_subplot_detail();
  if (auto host = gui::popup_registry().host()) host->attach(window);
}

void TemplateEditorDialog::build_header(gui::Item& parent) {
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  auto first = parent.add<gui::HorizontalLayout>("##editor_name_row");
  first->add<gui::Text>("Name: ");
  auto name = first->add<gui::InputText>("##template_name_input");
  name->value = template_->name;
  name->width = 420;
  name->hooks.callback.add([weak](gui::Item& item) {
    if (auto self = weak.lock()) self->working().name = static_cast<gui::InputText&>(item).value;
  });
  name_input_ = name;
  add_button(*first, "New", 48, bound(weak, [](TemplateEditorDialog& d) { d.on_new(); }));
  add_button(*first, "Open", 52,
             bound(weak, [](TemplateEditorDialog& d) { d.open_dialog_for(false); }));
  add_button(*first, "Save", 48, bound(weak, [](TemplateEditorDialog& d) { d.on_save(); }));
  add_button(*first, "Save As", 68, bound(weak, [](TemplateEditorDialog& d) {
    d.flush_subplot_fields();
    d.open_dialog_for(true);
  }));
  auto second = parent.add<gui::HorizontalLayout>("##editor_desc_row");
  second->add<gui::Text>("  Description: ");
  auto desc = second->add<gui::InputText>("##template_desc_input");
  desc->value = template_->description;
  desc->hint = "optional description";
  desc->width = -1;
  desc->hooks.callback.add([weak](gui::Item& item) {
    if (auto self = weak.lock())
      self->working().description = static_cast<gui::InputText&>(item).value;
  });
  desc_input_ = desc;
}

void TemplateEditorDialog::build_grid_section(gui::Item& parent) {
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  auto row = parent.add<gui::HorizontalLayout>("##editor_grid_row");
  row->wrap = true;  // a narrow window puts the footer on a second line
  auto stepper = [&](const char* label, bool rows, const char* tip) {
    auto minus = add_button(*row, std::string("-##") + label, 22,
                            bound(weak, [rows](TemplateEditorDialog& d) {
                              const int now = rows ? d.working().grid.rows : d.working().grid.cols;
                              if (now > 1)
                                rows ? d.on_rows_change(now - 1) : d.on_cols_change(now - 1);
                            }));
    auto plus = add_button(*row, std::string("+##") + label, 22,
                           bound(weak, [rows](TemplateEditorDialog& d) {
                             const int now = rows ? d.working().grid.rows : d.working().grid.cols;
                             if (now < (rows ? MAX_ROWS : MAX_COLS))
                               rows ? d.on_rows_change(now + 1) : d.on_cols_change(now + 1);
                           }));
    auto tooltip = row->add<gui::Tooltip>();
    tooltip->target = plus;
    tooltip->theme = gui::popup_registry().border_theme;
    tooltip->add<gui::Text>(tip);
    (void)minus;
    row->add<gui::Text>(label);
  };
  stepper("Rows", true, "Add or remove subplot rows");
  stepper("Columns", false, "Add or remove subplot columns");
  auto footer = row->add<gui::HorizontalLayout>("##editor_footer");
  footer->align = gui::HorizontalLayout::Align::right;
  add_button(*footer, "Cancel", 80, bound(weak, [](TemplateEditorDialog& d) { d.on_cancel(); }));
  add_button(*footer, "Apply Template", 120,
             bound(weak, [](TemplateEditorDialog& d) { d.on_apply(); }));
}

// --- the preview ---

void TemplateEditorDialog::rebuild_live_preview() {
  auto container = preview_container_.lock();
  preview_plots_.clear();
  if (!container) return;
  container->clear_children();
  auto grid = container->add<plot::Subplots>(template_->grid.rows, template_->grid.cols,
                                             "Template Preview");
  grid->col_major = false;
  grid->size = {0, -62};
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  for (int row = 0; row < template_->grid.rows; ++row) {
    for (int col = 0; col < template_->grid.cols; ++col) {
      const SubplotConfig& cell = get_subplot(row, col);
      auto plot = grid->add<plot::Plot>(cell.title);
      plot->plot_state().no_legend = true;
      for (auto slot : {plot::AxisSlot::X1, plot::AxisSlot::Y1}) {
        auto& axis = plot->axis(slot);
        axis.no_tick_labels = true;
        axis.lock_min = axis.lock_max = true;
      }
      plot->axis(plot::AxisSlot::X1).set_range(0, 1);
      plot->axis(plot::AxisSlot::Y1).set_range(0, 1);
      plot->axis(plot::AxisSlot::Y1).label = cell.y_axis.label;
      plot->hooks.click.add([weak, row, col](gui::Item&, gui::MouseButton button) {
        if (auto self = weak.lock(); self && button == gui::MouseButton::left)
          self->select_cell(row, col);
      });
      populate_preview(*plot, cell, row, col);
      preview_plots_.push_back({{row, col}, plot});
    }
  }
  update_preview_selection();
}

void TemplateEditorDialog::populate_preview(plot::Plot& plot, const SubplotConfig& cell, int row,
                                            int col) {
  const bool y2_used =
      std::any_of(cell.series_names.begin(), cell.series_names.end(),
                  [&](const auto& p) { return !p.empty() && contains(cell.y2_series, p); });
  auto& y2 = plot.axis(plot::AxisSlot::Y2);
  y2.enabled = y2_used;
  y2.opposite = true;
  y2.no_tick_labels = true;
  y2.lock_min = y2.lock_max = true;
  y2.set_range(0, 1);
  y2.label = cell.y_axis2.label;
  // An empty cell still shows one curve, drawn as a line.
  const std::vector<std::string> patterns =
      cell.series_names.empty() ? std::vector<std::string>{""} : cell.series_names;
  for (std::size_t k = 0; k < patterns.size(); ++k) {
    const std::string& pattern = patterns[k];
    const SeriesType kind = pattern.empty() ? SeriesType::Line : kind_of(cell, pattern);
    const int step = kind == SeriesType::Line ? 1 : 10;
    // Three periods within [0, 1]; the phase moves a quarter of pi per cell index and pattern.
    const double phase =
        static_cast<double>(row * template_->grid.cols + col + static_cast<int>(k)) *
        std::numbers::pi / 4;
    std::vector<double> x, y;
    for (int i = 0; i < demo_points; i += step) {
      const double t = i / double(demo_points - 1);
      x.push_back(t);
      y.push_back(0.5 + 0.5 * std::sin(6 * std::numbers::pi * t + phase));
    }
    std::shared_ptr<plot::PlotSeries> series;
    if (kind == SeriesType::Scatter)
      series = std::make_shared<plot::PlotScatter>(pattern);
    else if (kind == SeriesType::Stairs)
      series = std::make_shared<plot::PlotStairs>(pattern);
    else
      series = std::make_shared<plot::PlotLine>(pattern);
    series->set_xy(std::move(x), std::move(y));
    if (y2_used && contains(cell.y2_series, pattern)) series->y_axis = plot::AxisSlot::Y2;
    plot.attach(series);
  }
}

void TemplateEditorDialog::refresh_preview_plot(int row, int col) {
  const auto entry = std::find_if(preview_plots_.begin(), preview_plots_.end(), [&](const auto& e) {
    return e.first == std::pair{row, col};
  });
  if (entry == preview_plots_.end()) return;
  auto plot = entry->second.lock();
  if (!plot) return;
  const SubplotConfig& cell = get_subplot(row, col);
  plot->set_label(cell.title);
  plot->axis(plot::AxisSlot::Y1).label = cell.y_axis.label;
  plot->clear_children();
  populate_preview(*plot, cell, row, col);
}

void TemplateEditorDialog::update_preview_selection() {
  for (const auto& [cell, weak] : preview_plots_)
    if (auto plot = weak.lock()) plot->theme = cell == selected_cell ? highlight_theme_ : nullptr;
}

// --- the form of the selected cell ---

void TemplateEditorDialog::rebuild_subplot_detail() {
  auto container = detail_.lock();
  form_.clear();
  expanded_.clear();
  if (!container) return;
  container->clear_children();
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  container->add<gui::Separator>("Subplot (" + std::to_string(selected_cell.first) + ", " +
                                 std::to_string(selected_cell.second) + ")");
  auto title_row = container->add<gui::HorizontalLayout>();
  title_row->add<gui::Text>("Title:   ");
  auto title = title_row->add<gui::InputText>("##cell_title");
  title->value = current().title;
  title->hint = "optional plot title";
  title->width = -1;
  title->hooks.callback.add([weak](gui::Item& item) {
    auto self = weak.lock();
    if (!self) return;
    self->current().title = static_cast<gui::InputText&>(item).value;
    self->refresh_preview_plot(self->selected_cell.first, self->selected_cell.second);
  });
  form_.push_back({"title", title});
  container->add<gui::Spacer>(ImVec2(0, 6));
  build_axis_fields(*container, current().y_axis, "y", "Y-Axis", true, false);
  container->add<gui::Spacer>(ImVec2(0, 4));
  auto y2 = container->add<gui::VerticalLayout>("##y2_section");
  y2_section_ = y2;
  build_axis_fields(*y2, current().y_axis2, "y2", "Y2-Axis (secondary)", true, false);
  sync_y2_section();
  container->add<gui::Spacer>(ImVec2(0, 4));
  build_axis_fields(*container, current().x_axis, "x", "X-Axis", false, true);
  container->add<gui::Spacer>(ImVec2(0, 4));
  build_series_section(*container);
}

void TemplateEditorDialog::build_axis_fields(gui::Item& parent, AxisConfig& axis,
                                             const std::string& prefix, const char* caption,
                                             bool with_label, bool every_cell) {
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  // The axes an edit writes to, looked up at each edit: the shown cell's, or for X every cell's.
  auto targets = [weak, prefix, every_cell]() {
    std::vector<AxisConfig*> axes;
    auto self = weak.lock();
    if (!self) return axes;
    if (every_cell) {
      for (auto& cell : self->working().subplots) axes.push_back(&cell.x_axis);
    } else {
      SubplotConfig& cell = self->current();
      axes.push_back(prefix == "y2" ? &cell.y_axis2 : &cell.y_axis);
    }
    return axes;
  };
  parent.add<gui::Separator>(caption);
  if (with_label) {
    auto row = parent.add<gui::HorizontalLayout>();
    row->add<gui::Text>("Label:");
    auto label = row->add<gui::InputText>("##" + prefix + "_label");
    label->value = axis.label;
    label->hint = "axis label";
    label->width = -1;
    const bool secondary = prefix == "y2";
    label->hooks.callback.add([weak, targets, secondary](gui::Item& item) {
      auto self = weak.lock();
      if (!self) return;
      const std::string& text = static_cast<gui::InputText&>(item).value;
      for (auto* a : targets()) a->label = text;
      for (const auto& [cell, plot] : self->preview_plots_)
        if (auto p = plot.lock(); p && cell == self->selected_cell)
          p->axis(secondary ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1).label = text;
    });
    form_.push_back({prefix + "_label", label});
    parent.add<gui::Spacer>(ImVec2(0, 4));
  }
  const bool manual = axis.lock_min || axis.lock_max;
  const double min_val = axis.min.value_or(0.0), max_val = axis.max.value_or(1.0);
  auto box = parent.add<gui::Checkbox>("Manual range##" + prefix);
  box->value = manual;
  auto range = parent.add<gui::HorizontalLayout>("##" + prefix + "_range");
  range->set_show(manual);
  range->add<gui::Text>("Min:");
  auto min = range->add<gui::InputDouble>("##" + prefix + "_min");
  range->add<gui::Text>("Max:");
  auto max = range->add<gui::InputDouble>("##" + prefix + "_max");
  for (const auto& input : {min, max}) {
    input->width = 90;
    input->format = "%.4g";
    input->step = 0;
    input->clamped = true;
    input->min_value = -std::numeric_limits<double>::max();
    input->max_value = std::numeric_limits<double>::max();
  }
  min->value = min_val;
  min->max_value = max_val;
  max->value = max_val;
  max->min_value = min_val;
  std::weak_ptr<gui::InputDouble> weak_min = min, weak_max = max;
  min->hooks.callback.add([targets, weak_max](gui::Item& item) {
    const double value = static_cast<gui::InputDouble&>(item).value;
    for (auto* a : targets()) a->min = value;
    if (auto m = weak_max.lock()) m->min_value = value;
  });
  max->hooks.callback.add([targets, weak_min](gui::Item& item) {
    const double value = static_cast<gui::InputDouble&>(item).value;
    for (auto* a : targets()) a->max = value;
    if (auto m = weak_min.lock()) m->max_value = value;
  });
  std::weak_ptr<gui::HorizontalLayout> weak_range = range;
  box->hooks.callback.add([targets, weak_range](gui::Item& item) {
    const bool on = static_cast<gui::Checkbox&>(item).value;
    if (auto r = weak_range.lock()) r->set_show(on);
    for (auto* a : targets()) {
      a->lock_min = a->lock_max = on;
      a->auto_ = !on;
      if (!on) a->min.reset(), a->max.reset();
    }
  });
  form_.push_back({prefix + "_manual", box});
  form_.push_back({prefix + "_min", min});
  form_.push_back({prefix + "_max", max});
}

void TemplateEditorDialog::sync_y2_section() {
  auto section = y2_section_.lock();
  if (section) section->set_show(!current().y2_series.empty());
}

void TemplateEditorDialog::build_series_section(gui::Item& parent) {
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  parent.add<gui::Separator>("Series Patterns");
  series_container_ = parent.add<gui::VerticalLayout>("##series_rows");
  refresh_series();
  auto row = parent.add<gui::HorizontalLayout>();
  auto input = row->add<gui::InputText>("##new_pattern");
  input->hint = "e.g. Voltage* or V_INV?";
  input->width = 217;
  std::weak_ptr<gui::InputText> weak_input = input;
  add_button(*row, "Add Pattern", 0, [weak, weak_input] {
    auto self = weak.lock();
    auto field = weak_input.lock();
    if (self && field && self->add_pattern(field->value)) field->value.clear();
  });
}

void TemplateEditorDialog::refresh_series() {
  auto container = series_container_.lock();
  if (!container) return;
  container->clear_children();
  if (current().series_names.empty()) {
    container->add<gui::Text>("  (no patterns)");
    return;
  }
  std::weak_ptr<TemplateEditorDialog> weak = weak_from_this();
  const auto patterns = current().series_names;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    const std::string& p = patterns[i];
    const std::string id = "##pattern" + std::to_string(i);
    auto row = container->add<gui::HorizontalLayout>(id);
    row->align = gui::HorizontalLayout::Align::justified;
    row->add<gui::Text>(shown_pattern(p) + id + "_label");
    auto buttons = row->add<gui::HorizontalLayout>();
    const bool open = contains(expanded_, p);
    const TransformValues values = values_of(current(), p);
    const bool has_options = values != TransformValues{} || contains(current().scatter_series, p) ||
                             contains(current().stairs_series, p) ||
                             contains(current().y2_series, p);
    const std::string toggle = open          ? "Collapse options"
                               : has_options ? "Edit options"
                                             : "Add options";
    add_button(*buttons, toggle + id, 0, bound(weak, [p](TemplateEditorDialog& d) {
      if (contains(d.expanded_, p))
        remove_first(d.expanded_, p);
      else
        d.expanded_.push_back(p);
      d.refresh_series();
    }));
    add_button(*buttons, "Delete" + id, 0,
               bound(weak, [i](TemplateEditorDialog& d) { d.delete_pattern(i); }));
    if (!open) continue;
    auto line1 = container->add<gui::HorizontalLayout>();
    line1->add<gui::Text>(" ");
    auto kind = line1->add<gui::Combo>(
        std::vector<std::string>(std::begin(kind_names), std::end(kind_names)), "##kind" + id);
    kind->width = 130;
    kind->value = kind_names[static_cast<int>(kind_of(current(), p))];
    kind->hooks.callback.add([weak, p](gui::Item& item) {
      auto self = weak.lock();
      if (!self) return;
      const std::string& chosen = static_cast<gui::Combo&>(item).value;
      const auto at =
          std::find(std::begin(kind_names), std::end(kind_names), chosen) - std::begin(kind_names);
      self->set_pattern_kind(p, static_cast<SeriesType>(std::clamp<long>(at, 0, 2)));
    });
    auto y2 = line1->add<gui::Checkbox>("Secondary Y-axis" + id);
    y2->value = contains(current().y2_series, p);
    y2->hooks.callback.add([weak, p](gui::Item& item) {
      if (auto self = weak.lock()) self->set_pattern_y2(p, static_cast<gui::Checkbox&>(item).value);
    });
    for (const char* axis : {"Y", "X"}) {
      auto line = container->add<gui::HorizontalLayout>();
      const std::string lower = axis == std::string("Y") ? "y" : "x";
      const std::pair<const char*, const char*> fields[] = {
          {": Multiply", "_mult"}, {"Divide", "_div"}, {"Add", "_add"}};
      for (std::size_t f = 0; f < 3; ++f) {
        line->add<gui::Text>(f == 0 ? std::string("  ") + axis + fields[f].first
                                    : std::string(fields[f].first));
        const std::string key = lower + fields[f].second;
        auto input = line->add<gui::InputDouble>("##" + key + id);
        TransformValues shown = values;
        input->value = factor_of(shown, key);
        input->width = 40;
        input->step = 0;
        input->format = "%.4g";
        input->hooks.callback.add([weak, p, key](gui::Item& item) {
          if (auto self = weak.lock())
            self->set_pattern_factor(p, key, static_cast<gui::InputDouble&>(item).value);
        });
      }
    }
  }
}

std::shared_ptr<TemplateEditorDialog> show_template_editor(
    const std::shared_ptr<TemplateTab>& tab) {
  auto editor = std::make_shared<TemplateEditorDialog>(tab);
  editor->open();
  return editor;
}

}  // namespace trazzo::templates
