#include "loaders/time_column_dialog.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/python_json.hpp"
#include "core/strings.hpp"
#include "core/system_time.hpp"
#include "core/utf8.hpp"
#include "data/number_text.hpp"
#include "gui/containers.hpp"
#include "gui/popups.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "loaders/base.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/typical_year.hpp"

namespace trazzo::loaders {
namespace {

constexpr float WIDTH = 720;
constexpr float HEIGHT = 292;
constexpr float LINE = 22;
constexpr float LABEL_WIDTH = 100;  // the labels of the column and format rows

// How strongly the time column's cells are shaded with the theme's info colour.
constexpr float TIME_CELL_ALPHA = 70.0f / 255.0f;

// Bumped by answer_open_time_questions_with_skip: every question open before it is skipped.
std::atomic<std::uint64_t> g_skip_generation{0};

std::string six_digits(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

std::string datetime_text(data::DatetimeMicros micros) {
  const std::time_t seconds =
      static_cast<std::time_t>(std::floor(static_cast<double>(micros) / 1e6));
  std::tm tm{};
  core::utc_time(&seconds, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// The time cell of the preview: the value as it stands, numbers at full precision.
std::string raw_cell_text(const data::Column& column, std::size_t row) {
  if (!column.is_valid(row)) return "";
  switch (column.type()) {
    case data::DataType::Float32:
      return core::python_float_repr(column.float32()[row]);
    case data::DataType::Float64:
      return core::python_float_repr(column.float64()[row]);
    case data::DataType::String:
      return std::string(column.strings()[row]);
    case data::DataType::Datetime:
      return datetime_text(column.datetimes()[row]);
  }
  return "";
}

std::string upper_first(std::string text) {
  if (!text.empty()) text[0] = core::to_upper(text[0]);
  return text;
}

// One open dialog: its state and its controls. Built and changed on the UI thread only; the
// worker reads `answer` once `done` is set.
struct Dialog : std::enable_shared_from_this<Dialog> {
  Dialog(const TimeColumnRequired& request, int remaining, ThemeColor theme_color)
      : theme_color(std::move(theme_color)),
        sample(request.sample),
        suggestion(request.suggestion),
        retry(request.retry),
        reason(request.reason),
        guess(request.guess),
        file_note(request.file_note),
        remaining(remaining),
        labels(column_labels(sample->names())) {
    title = request.file_path.filename().string();
    if (request.key && !request.key->empty()) title += " - " + *request.key;
  }

  ThemeColor theme_color;
  data::DatasetPtr sample;
  TimeChoice suggestion;
  bool retry;
  std::string reason;
  std::string guess, file_note;
  int remaining;
  std::string title;
  std::string note;  // the line under the title, if any
  ColumnLabels labels;
  std::vector<std::string> items;

  std::shared_ptr<gui::Window> window;
  std::shared_ptr<gui::Combo> column_combo;
  std::shared_ptr<gui::InputText> column_filter;
  std::shared_ptr<gui::HorizontalLayout> format_row;
  std::shared_ptr<gui::InputText> format_input;
  std::shared_ptr<gui::Checkbox> remember;
  std::shared_ptr<gui::Text> status;
  std::shared_ptr<gui::Text> axis_note;
  std::shared_ptr<gui::ChildWindow> preview;
  std::shared_ptr<gui::Checkbox> apply_all;
  std::shared_ptr<gui::Button> load_button;

  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  TimeColumnAnswer answer{SKIP, false};

  std::optional<std::string> column_of(const std::string& label) const {
    for (const auto& [l, column] : labels)
      if (l == label) return column;
    return std::nullopt;
  }
  std::string label_of(const std::string& column) const {
    for (const auto& [label, c] : labels)
      if (c == column) return label;
    return column;
  }

  void build(gui::Viewport& viewport) {
    std::string preselected = preselect();
    items = ordered_items(*sample, labels, preselected);

    const float scale = viewport.scale() == 0 ? 1.0f : viewport.scale();
    const ImVec2 view{viewport.size().x / scale, viewport.size().y / scale};
    // Centred once for three optional lines; refresh fits the height to the lines shown.
    const float full_height = HEIGHT + 3 * LINE;
    // A menu or picker left open would stand over the question.
    gui::popup_registry().close_all_popups();
    window = viewport.root().add<gui::Window>("Choose Time Column");
    window->theme = gui::popup_registry().border_theme;
    window->modal = true;
    window->no_resize = true;
    window->no_collapse = true;
    window->no_scrollbar = true;
    window->closable = true;
    window->set_pos(
        {std::max(0.0f, view.x / 2 - WIDTH / 2), std::max(0.0f, view.y / 2 - full_height / 2)});
    window->set_size({WIDTH, full_height});
    const std::weak_ptr<Dialog> weak = weak_from_this();
    const auto on = [weak](void (Dialog::*handler)()) {
      return [weak, handler](gui::Item&) {
        if (auto self = weak.lock()) ((*self).*handler)();
      };
    };
    window->hooks.close.add(on(&Dialog::on_close));

    auto title_text = window->add<gui::Text>(title);
    title_text->wrap = true;
    // Why the previous answer did not work; on a first question, what bears on the choice: a
    // title above the table, why the column offered is only a guess.
    note = retry ? reason : first_question_note(preselected);
    if (!note.empty()) {
      auto note_text = window->add<gui::Text>(note);
      note_text->wrap = true;
      note_text->color = theme_color("warning");
    }
    auto column_row = window->add<gui::HorizontalLayout>("##time_column_row");
    column_row->add<gui::Text>("Time column:")->width = LABEL_WIDTH;
    column_combo = column_row->add<gui::Combo>(items, "##time_column");
    column_combo->value = label_of(preselected);
    column_combo->width = 300;
    column_combo->hooks.callback.add(on(&Dialog::on_column_changed));
    column_filter = column_row->add<gui::InputText>("##column_filter");
    column_filter->width = 180;
    column_filter->hint = "Filter " + std::to_string(labels.size()) + " columns";
    column_filter->set_show(labels.size() > FILTER_ABOVE);
    column_filter->hooks.callback.add(on(&Dialog::on_filter));

    format_row = window->add<gui::HorizontalLayout>("##format_row");
    format_row->add<gui::Text>("Date format:")->width = LABEL_WIDTH;
    format_input = format_row->add<gui::InputText>("##date_format");
    format_input->width = 300;
    format_input->hooks.callback.add(on(&Dialog::refresh));
    auto tooltip = format_row->add<gui::Tooltip>();
    tooltip->target = format_input;
    tooltip->add<gui::Text>("e.g. %d/%m/%Y %H:%M:%S%.f");
    remember = format_row->add<gui::Checkbox>("Add to Preferences");

    status = window->add<gui::Text>();
    status->wrap = true;
    // What the load would tell of the time axis this column makes: many rows at one time.
    axis_note = window->add<gui::Text>();
    axis_note->wrap = true;
    axis_note->color = theme_color("warning");
    preview = window->add<gui::ChildWindow>("##preview");
    preview->size = {-1, -36};
    preview->extra_flags = ImGuiWindowFlags_HorizontalScrollbar;
    window->add<gui::Spacer>(ImVec2{0, 6});

    auto bottom = window->add<gui::HorizontalLayout>("##bottom_row");
    bottom->align = gui::HorizontalLayout::Align::right;
    if (remaining > 0) {
      apply_all = bottom->add<gui::Checkbox>(
          "Apply to the other " +
          (remaining == 1 ? std::string("file") : std::to_string(remaining) + " files") +
          " in the queue");
      apply_all->value = true;
    }
    auto skip = bottom->add<gui::Button>("Skip");
    skip->size = {90, 0};
    skip->hooks.callback.add(on(&Dialog::on_skip));
    load_button = bottom->add<gui::Button>("Load");
    load_button->size = {90, 0};
    load_button->hooks.callback.add(on(&Dialog::on_load));

    on_column_changed();
  }

  // The validated suggestion's column, else the first numeric or date column among the first
  // columns, else the first column: the dialog always opens on a real column.
  // What a first question says beside it: the loader's note of the file, and why the column
  // offered is only a guess, or that it is the first column of numbers or dates where nothing
  // was offered.
  std::string first_question_note(const std::string& preselected) const {
    std::string text = file_note;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : " ") + part; };
    const Validation validation = validate_choice(*sample, suggestion);
    if (validation.plan && validation.plan->column == preselected) {
      if (!guess.empty()) add(guess);
    } else if (const auto column = sample->find(preselected);
               column && column_kind(*sample->fields()[*column].column) != ColumnKind::text) {
      add("'" + clean_name(preselected) +
          "' is selected as the first column of numbers or dates: no column says time.");
    }
    return text;
  }

  std::string preselect() const {
    const Validation validation = validate_choice(*sample, suggestion);
    if (validation.plan && !validation.plan->skip && validation.plan->column)
      return *validation.plan->column;
    const auto& fields = sample->fields();
    for (std::size_t i = 0; i < fields.size() && i < KIND_SCAN_COLUMNS; ++i) {
      const ColumnKind kind = column_kind(*fields[i].column);
      if (kind == ColumnKind::numeric || kind == ColumnKind::datetime) return fields[i].name;
    }
    return fields.front().name;
  }

  void finish(TimeColumnAnswer result) {
    {
      std::lock_guard lock(mutex);
      answer = std::move(result);
      done = true;
    }
    if (window) window->remove();
    gui::ui::wake();
    cv.notify_all();
  }

  TimeChoice current_choice() const {
    const auto column = column_of(column_combo->value);
    if (!column) return TimeChoice();
    std::string fmt;
    if (format_row->show()) {
      fmt = core::trim(format_input->value);
    }
    return TimeChoice(column, fmt.empty() ? std::nullopt : std::optional<std::string>(fmt));
  }

  bool applies_to_all() const { return apply_all && apply_all->value; }

  void on_skip() { finish({SKIP, applies_to_all()}); }
  void on_close() { finish({SKIP, false}); }

  void on_column_changed() {
    const auto column = column_of(column_combo->value);
    const bool needs_format = column && column_kind(sample->column(*column)) == ColumnKind::text;
    format_row->set_show(needs_format);
    if (needs_format) {
      std::optional<std::string> guess;
      if (column == suggestion.column && suggestion.datetime_format &&
          !suggestion.datetime_format->empty())
        guess = suggestion.datetime_format;
      else
        guess = detect_datetime_format(sample->column(*column));
      // The format the load will use: month first where the stamps call for it, as the preview.
      const data::ColumnPtr& stamps = sample->column_ptr(*column);
      if (guess)
        if (const auto taken = date_order_reading(
                *stamps, [&] { return stamps; }, guess))
          guess = taken->format;
      format_input->value = guess.value_or("");
    }
    refresh();
  }

  void on_filter() {
    const std::string text = core::to_lower(core::trim(column_filter->value));
    std::vector<std::string> shown;
    for (const auto& item : items) {
      if (text.empty() || core::to_lower(item).find(text) != std::string::npos)
        shown.push_back(item);
    }
    if (shown.empty()) return;
    column_combo->choices = shown;
    if (std::find(shown.begin(), shown.end(), column_combo->value) == shown.end()) {
      column_combo->value = shown.front();
      on_column_changed();
    }
  }

  void refresh() {
    const TimeChoice choice = current_choice();
    const Validation validation = validate_choice(*sample, choice);
    if (validation.why) {
      status->set_label(upper_first(*validation.why));
      status->color = theme_color("error");
    } else {
      status->set_label(describe_time(*sample, *validation.plan));
      status->color = theme_color("muted_text");
    }
    status->set_show(!status->label().empty());
    axis_note->set_label(validation.why ? "" : describe_time_axis(*sample, *validation.plan));
    axis_note->set_show(!axis_note->label().empty());
    load_button->set_enabled(!validation.why);
    const bool more_columns = build_preview(choice.column);
    const int extra_lines = static_cast<int>(!note.empty()) + static_cast<int>(format_row->show()) +
                            static_cast<int>(status->show()) + static_cast<int>(axis_note->show()) +
                            static_cast<int>(more_columns);
    window->set_size({WIDTH, HEIGHT + LINE * static_cast<float>(extra_lines)});
    gui::ui::wake();
  }

  // Rebuilds the preview table; true when it says that columns are left out.
  bool build_preview(const std::optional<std::string>& time_col) {
    preview->clear_children();
    std::vector<std::string> others;
    for (const auto& name : sample->names())
      if (name != time_col && others.size() < PREVIEW_COLUMNS - 1) others.push_back(name);
    std::vector<gui::TableColumn> columns{{time_col ? shorten(label_of(*time_col)) : "Row number"}};
    for (const auto& name : others) columns.push_back({shorten(label_of(name))});
    auto table = preview->add<gui::Table>(columns, "##preview_table");
    table->extra_flags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX;
    ImVec4 time_shade = theme_color("info");
    time_shade.w = TIME_CELL_ALPHA;
    const std::size_t rows = std::min(sample->row_count(), PREVIEW_ROWS);
    for (std::size_t r = 0; r < rows; ++r) {
      auto row = table->add<gui::TableRow>();
      row->cell_backgrounds = {time_shade};
      const std::string time_text =
          time_col ? raw_cell_text(sample->column(*time_col), r) : std::to_string(r);
      row->add<gui::Text>(shorten(time_text));
      for (const auto& name : others)
        row->add<gui::Text>(preview_cell_text(sample->column(name), r));
    }
    const std::size_t hidden = sample->column_count() - others.size() - (time_col ? 1 : 0);
    if (hidden > 0)
      preview->add<gui::Text>("+ " + std::to_string(hidden) + " more columns")->color =
          theme_color("muted_text");
    return hidden > 0;
  }

  void on_load() {
    const Validation validation = validate_choice(*sample, current_choice());
    if (validation.why) {
      refresh();
      return;
    }
    if (validation.plan->datetime_format && !validation.plan->datetime_format->empty() &&
        remember->value) {
      try {
        remember_format(*validation.plan->datetime_format);
      } catch (const std::exception& e) {
        core::error_logger().error("Could not save the date format to Preferences: {}", e.what());
      }
    }
    finish({*validation.plan, applies_to_all()});
  }
};

}  // namespace

ColumnLabels column_labels(const std::vector<std::string>& columns) {
  ColumnLabels labels;
  const auto taken = [&](const std::string& label) {
    return label == ROW_NUMBER || std::any_of(labels.begin(), labels.end(), [&](const auto& entry) {
             return entry.first == label;
           });
  };
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    std::string label = column_label(columns[i], i);
    // A suffixed label can meet a column literally named like it: suffix again until free.
    while (taken(label)) label += " [" + n + "]";
    labels.emplace_back(std::move(label), columns[i]);
  }
  return labels;
}

std::vector<std::string> ordered_items(const data::Dataset& sample, const ColumnLabels& labels,
                                       const std::optional<std::string>& suggested) {
  const std::vector<std::string> names = sample.names();
  const auto scanned = [&](const std::string& name) {
    const auto it = std::find(names.begin(), names.end(), name);
    return it != names.end() && static_cast<std::size_t>(it - names.begin()) < KIND_SCAN_COLUMNS;
  };
  std::vector<std::string> likely, rest;
  std::optional<std::string> first;
  for (const auto& [label, column] : labels) {
    if (suggested && column == *suggested) {
      first = label;
    } else if (looks_like_time_name(column) ||
               (scanned(column) && column_kind(sample.column(column)) == ColumnKind::datetime)) {
      likely.push_back(label);
    } else {
      rest.push_back(label);
    }
  }
  std::vector<std::string> items;
  if (first) items.push_back(*first);
  items.insert(items.end(), likely.begin(), likely.end());
  items.emplace_back(ROW_NUMBER);
  items.insert(items.end(), rest.begin(), rest.end());
  return items;
}

std::string shorten(const std::string& text, std::size_t limit) {
  const std::vector<char32_t> code_points = core::decode_utf8(text);
  if (code_points.size() <= limit) return text;
  return core::to_utf8(std::u32string_view(code_points.data(), limit - 3)) + "...";
}

namespace {

// The plan's column of the sample as seconds, as the load reads it: its dates month first where
// the stamps call for it.
Seconds sample_seconds(const data::Dataset& sample, const TimeChoice& plan) {
  const data::ColumnPtr& column = sample.column_ptr(*plan.column);
  std::optional<std::string> format = plan.datetime_format;
  if (column->type() == data::DataType::String)
    if (const auto taken = date_order_reading(
            *column, [&] { return column; }, format))
      format = taken->format;
  return to_seconds(*column, *plan.column, format);
}

}  // namespace

std::string describe_time_axis(const data::Dataset& sample, const TimeChoice& plan) {
  if (!plan.column) return "";
  Seconds seconds;
  try {
    seconds = sample_seconds(sample, plan);
  } catch (const TimeParseError&) {
    return "";
  }
  // Dates read from text leave out their blank cells: each goes back to its row, without a time.
  const data::Column& column = sample.column(*plan.column);
  if (seconds.values.size() < column.size()) {
    std::vector<double> by_row;
    auto next = seconds.values.begin();
    for (std::size_t row = 0; row < column.size(); ++row) {
      const bool blank = !column.is_valid(row) || core::trim(column.strings()[row]).empty();
      by_row.push_back(blank || next == seconds.values.end() ? NAN : *next++);
    }
    seconds.values = std::move(by_row);
  }
  // Date-times are Unix seconds here; a typical year reads as one year, as the load reads it.
  std::optional<TypicalYear> typical_year;
  if (seconds.is_datetime) {
    const data::ColumnPtr axis =
        read_as_one_year(data::make_column(std::move(seconds.values)), {}, typical_year);
    seconds.values.assign(axis->float64().begin(), axis->float64().end());
  }
  std::vector<std::string> notes;
  if (seconds.unread.count) notes.push_back(unread_times_note(seconds.unread));
  if (typical_year) notes.push_back(typical_year_note(*typical_year));
  if (std::string note =
          time_axis_note(seconds.values, seconds.is_datetime ? std::optional(0.0) : std::nullopt);
      !note.empty())
    notes.push_back(std::move(note));
  return upper_first(fmt::format("{}", fmt::join(notes, "; ")));
}

std::string describe_time(const data::Dataset& sample, const TimeChoice& plan) {
  if (!plan.column) return "";
  Seconds seconds;
  try {
    seconds = sample_seconds(sample, plan);
  } catch (const TimeParseError& e) {
    return e.what();
  }
  const auto first = std::find_if(seconds.values.begin(), seconds.values.end(),
                                  [](double v) { return !std::isnan(v); });
  if (!seconds.is_datetime || first == seconds.values.end()) return "";
  const auto micros = static_cast<std::int64_t>(std::llround(*first * 1e6));
  const std::int64_t whole = micros >= 0 ? micros / 1'000'000 : -((-micros + 999'999) / 1'000'000);
  const std::int64_t fraction = micros - whole * 1'000'000;
  const std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  core::utc_time(&t, &tm);
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Starts %02d %s %04d %02d:%02d:%02d.%03d", tm.tm_mday,
                months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(fraction / 1000));
  return buffer;
}

void remember_format(const std::string& fmt) {
  const core::Json saved = core::preferences().get("datetime_formats");
  core::Json formats = core::Json::array();
  if (saved.is_array())
    formats = saved;
  else
    for (const auto& f : builtin_datetime_formats()) formats.push_back(f);
  if (std::find(formats.begin(), formats.end(), core::Json(fmt)) != formats.end()) return;
  formats.push_back(fmt);
  core::preferences().set("datetime_formats", formats);
  core::preferences().save_in_background();
}

std::string preview_cell_text(const data::Column& column, std::size_t row) {
  if (!column.is_valid(row)) return "";
  switch (column.type()) {
    case data::DataType::Float32:
      return six_digits(column.float32()[row]);
    case data::DataType::Float64:
      return six_digits(column.float64()[row]);
    case data::DataType::Datetime:
      return shorten(datetime_text(column.datetimes()[row]), 20);
    case data::DataType::String:
      break;
  }
  const std::string text(column.strings()[row]);
  if (const auto number = data::parse_float64(text)) return six_digits(*number);
  return shorten(text, 20);
}

TimeColumnAnswer ask_time_column(gui::Viewport& viewport, const TimeColumnRequired& request,
                                 int remaining, ThemeColor theme_color) {
  if (gui::ui::is_ui_thread())
    throw std::logic_error("ask_time_column waits for the user: call it on a worker thread");
  const std::uint64_t generation = g_skip_generation.load();
  auto dialog = std::make_shared<Dialog>(request, remaining, std::move(theme_color));
  try {
    gui::ui::call([&] { dialog->build(viewport); }, "time column dialog").get();
  } catch (const gui::QueueStopped&) {
    return {SKIP, false};
  }
  std::unique_lock lock(dialog->mutex);
  while (!dialog->done) {
    dialog->cv.wait_for(lock, std::chrono::milliseconds(100));
    if (dialog->done) break;
    const auto* queue = gui::ui::installed();
    if (g_skip_generation.load() != generation || queue == nullptr) return {SKIP, false};
  }
  return dialog->answer;
}

void answer_open_time_questions_with_skip() { ++g_skip_generation; }

}  // namespace trazzo::loaders
