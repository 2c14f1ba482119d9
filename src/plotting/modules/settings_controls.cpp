#include "plotting/modules/settings_controls.hpp"

#include <algorithm>

#include "document/model.hpp"
#include "gui/containers.hpp"
#include "gui/context_menu.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {
namespace {

constexpr std::size_t kFlyoutScrollAbove = 12;

std::optional<std::string> file_label_of(const plot::PlotSeries& series) {
  const document::Id file = series_file(series);
  if (!file || !live_document().holds_file(file)) return std::nullopt;
  const std::string& name = live_document().file(file).filename;
  return name.empty() ? std::nullopt : std::optional(name);
}

}  // namespace

AnalysisControls AnalysisControls::of(ModuleHost& cell) {
  auto& plot = cell.cell_plot();
  return {cell, plot, plot.weak_from_this()};
}

void AnalysisControls::flag_checkbox(gui::Item& parent, const char* key, const char* label) {
  auto box = parent.add<gui::Checkbox>(label);
  box->value = cell.analysis_config().flag(key);
  box->hooks.callback.add(
      [this_cell = &cell, weak = weak_cell, key = std::string(key)](gui::Item& self) {
        if (!weak.expired())
          this_cell->dispatch_analysis_change({{key, static_cast<gui::Checkbox&>(self).value}});
      });
}

void AnalysisControls::show_table_checkbox(gui::Item& parent) {
  auto box = parent.add<gui::Checkbox>("Show Table");
  box->value = cell.stats_overlay() != nullptr;
  box->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
    if (!weak.expired()) this_cell->set_table_command(static_cast<gui::Checkbox&>(self).value);
  });
}

void AnalysisControls::series_selector(gui::Item& parent) {
  auto menu = parent.add<gui::Menu>("Series");
  const auto candidates = cell.candidate_series();
  if (candidates.empty()) {
    menu->add<gui::Text>("No series available");
    return;
  }
  std::vector<SeriesName> names;
  for (const auto& series : candidates)
    names.push_back({std::string(series->display_label()), file_label_of(*series)});
  const auto labels = series_choice_labels(names);
  const auto selected = cell.selected_series();
  gui::Item* holder = menu.get();
  if (candidates.size() > kFlyoutScrollAbove) {
    auto scroll = menu->add<gui::ChildWindow>();
    scroll->size = {300, 250};
    holder = scroll.get();
  }
  auto items = std::make_shared<std::vector<std::weak_ptr<gui::MenuItem>>>();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    auto item = holder->add<gui::MenuItem>(labels[i]);
    item->whole_label = true;  // a series' name, "##" and all
    item->check = true;
    item->checked = candidates[i] == selected;
    items->push_back(item);
    const document::Id uid = series_record_uid(*candidates[i]);
    item->hooks.callback.add([this_cell = &cell, weak = weak_cell, items, uid, i](gui::Item&) {
      if (weak.expired()) return;
      for (std::size_t j = 0; j < items->size(); ++j)
        if (auto other = (*items)[j].lock()) other->checked = j == i;
      const auto current = this_cell->selected_series();
      if (!current || series_record_uid(*current) != uid)
        this_cell->dispatch_analysis_change({{"selected_series", SeriesRef{uid}}});
    });
    const auto tip = series_choice_tooltip(names[i]);
    if (tip != labels[i]) {
      auto tooltip = holder->add<gui::Tooltip>();
      tooltip->target = item;
      tooltip->add<gui::Text>(tip);
    }
  }
}

// A date and time per window boundary on a time axis: each applied time is one undo step;
// text that reads as no date and time puts the last applied time back.
void AnalysisControls::datetime_input(gui::Item& parent, const std::string& key) {
  parent.add<gui::Text>(window_line_label(key) + " Time");
  auto row = parent.add<gui::HorizontalLayout>();
  const auto [text, designator] = gui::format_datetime_field(cell.analysis_config().real(key));
  auto field = row->add<gui::InputText>("##" + key);
  field->value = text;
  field->hint = "YYYY-MM-DD hh:mm:ss.ffffff";
  field->width = 200;
  auto am_pm = row->add<gui::Combo>(std::vector<std::string>{"AM", "PM"}, "##ampm_" + key);
  am_pm->value = designator;
  am_pm->width = 52;
  auto last = std::make_shared<double>(cell.analysis_config().real(key));
  auto apply = [this_cell = &cell, weak = weak_cell, key, last,
                weak_field = std::weak_ptr<gui::InputText>(field),
                weak_am_pm = std::weak_ptr<gui::Combo>(am_pm)](gui::Item&) {
    auto f = weak_field.lock();
    auto d = weak_am_pm.lock();
    if (weak.expired() || !f || !d) return;
    const auto parsed = gui::parse_datetime_field(f->value, d->value);
    if (!parsed) {
      std::tie(f->value, d->value) = gui::format_datetime_field(*last);
      return;
    }
    if (*parsed == *last) return;
    // One write and one recompute: the undo step's, which moves the line too.
    const double before = std::exchange(*last, *parsed);
    this_cell->window_lines().commit_window_time(key, before, *parsed);
  };
  field->on_enter = true;
  field->hooks.callback.add(apply);
  field->hooks.deactivate_after_edit.add(apply);
  am_pm->hooks.callback.add(apply);
}

// One slider per window boundary: every tick applies live, one undo step per gesture.
void AnalysisControls::window_inputs(gui::Item& parent, std::initializer_list<const char*> keys) {
  const bool time = is_time_scale(&plot);
  for (const char* key : keys) {
    const std::string label = window_line_label(key);
    if (time) {
      datetime_input(parent, key);
      continue;
    }
    // Rows of one width with the slider at their right end: the sliders stand on one column
    // whatever their labels' widths.
    auto row = parent.add<gui::HorizontalLayout>();
    row->align = gui::HorizontalLayout::Align::justified;
    row->width = 200;
    row->add<gui::Text>(label)->width = 75;
    auto slider = row->add<gui::Number<double>>("##" + std::string(key), gui::NumberStyle::drag);
    slider->value = cell.analysis_config().real(key);
    slider->min_value = -1e8;
    slider->max_value = 1e8;
    slider->speed = 0.1f;
    slider->format = window_time_format;
    slider->width = 120;
    auto start = std::make_shared<std::optional<double>>();
    const std::string k = key;
    slider->hooks.callback.add([this_cell = &cell, weak = weak_cell, k](gui::Item& self) {
      if (!weak.expired())
        this_cell->window_lines().set_window_time_live(
            k, static_cast<gui::Number<double>&>(self).value, true);
    });
    slider->hooks.activate.add(
        [start](gui::Item& self) { *start = static_cast<gui::Number<double>&>(self).value; });
    slider->hooks.deactivate.add([this_cell = &cell, weak = weak_cell, k, start](gui::Item& self) {
      const auto prev = std::exchange(*start, std::nullopt);
      const double now = static_cast<gui::Number<double>&>(self).value;
      if (!weak.expired() && prev && *prev != now)
        this_cell->window_lines().commit_window_time(k, prev, now);
    });
  }
}

// A labelled number row that sends every reported change as one undo step.
void AnalysisControls::number_input(gui::Item& parent, const char* label, const char* key,
                                    double fallback, bool as_int, double min_value,
                                    double max_value, double step, const char* format) {
  auto row = parent.add<gui::HorizontalLayout>();
  row->add<gui::Text>(label);
  auto input = row->add<gui::Number<double>>(std::string("##") + key);
  const auto value = cell.analysis_config().get(key);
  input->value = std::holds_alternative<double>(value) ? std::get<double>(value)
                 : std::holds_alternative<std::int64_t>(value)
                     ? static_cast<double>(std::get<std::int64_t>(value))
                     : fallback;
  input->min_value = min_value;
  input->max_value = max_value;
  input->clamped = true;
  input->step = step;
  input->format = format;
  input->width = 100;
  input->hooks.callback.add(
      [this_cell = &cell, weak = weak_cell, key = std::string(key), as_int](gui::Item& self) {
        if (weak.expired()) return;
        const double v = static_cast<gui::Number<double>&>(self).value;
        this_cell->dispatch_analysis_change(
            {{key, as_int ? AnalysisValue{static_cast<std::int64_t>(std::trunc(v))}
                          : AnalysisValue{v}}});
      });
}

void AnalysisControls::series_and_window(gui::Item& parent) {
  series_selector(parent);
  parent.add<gui::Separator>();
  window_inputs(parent, {"start_time", "end_time"});
  parent.add<gui::Separator>();
}

}  // namespace trazzo::plotting
