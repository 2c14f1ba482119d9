#include "plotting/menus/transform_popup.hpp"

#include <cmath>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/commands/transform.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/transforms/transform_controls.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting::transforms {
namespace {

// What every control of one popup acts on; a closed tab or a deleted item ends its use.
struct Bound {
  std::weak_ptr<PlotTab> subplot;
  std::weak_ptr<plot::PlotSeries> line;

  template <class Fn>
  void run(Fn fn) const {
    auto tab = subplot.lock();
    auto series = line.lock();
    if (tab && series) fn(*tab, *series);
  }
};

struct Row {
  Factor factor;
  const char* label;
  double limit;
  float speed;
};

constexpr Row x_rows[] = {{Factor::x_mult, "Multiply", factor_limit, scale_speed},
                          {Factor::x_div, "Divide", factor_limit, scale_speed},
                          {Factor::x_add, "Add", factor_limit, add_speed}};
constexpr Row y_rows[] = {{Factor::y_mult, "Multiply", factor_limit, scale_speed},
                          {Factor::y_div, "Divide", factor_limit, scale_speed},
                          {Factor::y_add, "Add", y_add_limit, add_speed}};

// The drag speed of an Add slider follows the span its axis shows when it is pressed.
void scale_add_speed(gui::InputDouble& slider, const plot::PlotSeries& line, bool x_axis) {
  const auto* cell = cell_of(line);
  if (!cell) return;
  const auto& axis = cell->plot_state().axis(x_axis ? line.x_axis : line.y_axis);
  const double span = std::abs(axis.max() - axis.min());
  if (span > 0.0) slider.speed = static_cast<float>(add_speed_per_span * span);
}

std::shared_ptr<gui::InputDouble> add_row(plot::PlotSeries& line, const Bound& bound,
                                          const Row& row, double value) {
  auto layout = line.add<gui::HorizontalLayout>();
  layout->width = 200;
  layout->align = gui::HorizontalLayout::Align::justified;
  layout->add<gui::Text>(row.label);
  auto slider =
      layout->add<gui::InputDouble>(transform_slider_label(row.factor), gui::NumberStyle::drag);
  slider->min_value = -row.limit;
  slider->max_value = row.limit;
  slider->speed = row.speed;
  slider->format = "%.8g";
  slider->width = 100;
  slider->value = value;
  const Factor factor = row.factor;
  slider->hooks.callback.add([bound, factor](gui::Item& self) {
    const double v = static_cast<gui::InputDouble&>(self).value;
    bound.run([&](PlotTab& tab, plot::PlotSeries& series) {
      tab.transform_manager().update_transform_and_apply(series, factor, v);
    });
  });
  auto start = std::make_shared<std::optional<TransformGesture>>();
  slider->hooks.activate.add([bound, start](gui::Item&) {
    bound.run([&](PlotTab& tab, plot::PlotSeries& series) {
      *start = begin_transform_gesture(tab, series);
    });
  });
  slider->hooks.deactivate.add([bound, start](gui::Item&) {
    const std::optional<TransformGesture> started = std::exchange(*start, std::nullopt);
    bound.run([&](PlotTab& tab, plot::PlotSeries& series) {
      commit_transform_gesture(tab, series, started);
    });
  });
  if (factor == Factor::x_add || factor == Factor::y_add) {
    slider->hooks.activate.add([bound, x_axis = factor == Factor::x_add](gui::Item& self) {
      bound.run([&](PlotTab&, plot::PlotSeries& series) {
        scale_add_speed(static_cast<gui::InputDouble&>(self), series, x_axis);
      });
    });
  }
  return slider;
}

}  // namespace

void settle_transform_factors(PlotTab& subplot, plot::PlotSeries& line, document::Series& record) {
  // A record that holds no factors gets some only from a linked group it joins.
  const TransformValues given = record.transforms.value_or(TransformValues{});
  const TransformValues values =
      subplot.transform_manager().inherited_x_factors(line, record, given);
  if (values != given) record.transforms = values;
}

void add_transform_controls(PlotTab& subplot, plot::PlotSeries& line) {
  try {
    auto draw_data = draw_data_of(line);
    if (!draw_data) throw std::invalid_argument("the item has no series record");
    const Bound bound{std::static_pointer_cast<PlotTab>(subplot.shared_from_this()),
                      std::static_pointer_cast<plot::PlotSeries>(line.shared_from_this())};
    const TransformValues values = series_transforms(line);

    line.add<gui::Separator>("Transform x");
    for (const Row& row : x_rows) add_row(line, bound, row, factor_of(values, row.factor));

    auto link = line.add<gui::Checkbox>(link_files_label);
    link->value = series_files_linked(line);
    link->hooks.callback.add([bound](gui::Item& self) {
      const bool enabled = static_cast<gui::Checkbox&>(self).value;
      bound.run(
          [&](PlotTab& tab, plot::PlotSeries& series) { switch_link_files(tab, series, enabled); });
    });
    auto tip = line.add<gui::Tooltip>();
    tip->target = link;
    tip->add<gui::Text>("Link transforms for all series from the same file");

    line.add<gui::Separator>("Transform y");
    for (const Row& row : y_rows) add_row(line, bound, row, factor_of(values, row.factor));

    line.add<gui::Separator>();
    auto reset = line.add<gui::Selectable>("Reset Transformations");
    reset->keep_popup_open = true;
    reset->hooks.callback.add([bound](gui::Item& self) {
      static_cast<gui::Selectable&>(self).value = false;
      bound.run([](PlotTab& tab, plot::PlotSeries& series) { reset_transform(tab, series); });
    });
  } catch (const std::exception& e) {
    core::error_logger().error("Error creating inline transform controls: {}", e.what());
  }
}

TransformGesture begin_transform_gesture(PlotTab& subplot, const plot::PlotSeries& line) {
  TransformGesture gesture{series_transforms(line), {}};
  if (series_files_linked(line))
    for (auto& member : subplot.transform_manager().linked_lines(line)) {
      const TransformValues values = series_transforms(*member);
      gesture.linked.emplace_back(std::move(member), values);
    }
  return gesture;
}

void commit_transform_gesture(PlotTab& subplot, plot::PlotSeries& line,
                              const std::optional<TransformGesture>& gesture) {
  const TransformValues current = series_transforms(line);
  if (gesture && gesture->self == current) return;
  if (!gesture || gesture->linked.empty()) {
    std::optional<TransformValues> before;
    if (gesture) before = gesture->self;
    commands::bus().dispatch(tab_command<TransformLineCommand>(
        subplot.record_uid(), series_record_uid(line), before, changes_of(current)));
    return;
  }
  std::vector<TransformRecordEntry> entries{{series_record_uid(line), gesture->self, current}};
  for (const auto& [member, before] : gesture->linked) {
    const TransformValues now = series_transforms(*member);
    if (now != before) entries.push_back({series_record_uid(*member), before, now});
  }
  commands::bus().dispatch(tab_command<TransformLinkedLinesCommand>(subplot.record_uid(), entries));
}

void reset_transform(PlotTab& subplot, plot::PlotSeries& line) {
  const TransformValues before = series_transforms(line);
  std::vector<TransformRecordEntry> entries;
  if (series_files_linked(line))
    for (const auto& member : subplot.transform_manager().linked_lines(line)) {
      const TransformValues current = series_transforms(*member);
      const TransformValues reset = with_x_factors(current, TransformValues{});
      if (reset != current) entries.push_back({series_record_uid(*member), current, reset});
    }
  if (before.is_identity() && entries.empty()) return;
  constexpr const char* label = "Reset Transformations";
  if (entries.empty()) {
    auto command = tab_command<TransformLineCommand>(subplot.record_uid(), series_record_uid(line),
                                                     std::nullopt, changes_of(TransformValues{}));
    command->set_label(label);
    commands::bus().dispatch(command);
    return;
  }
  entries.insert(entries.begin(), {series_record_uid(line), before, {}});
  auto command = tab_command<TransformLinkedLinesCommand>(subplot.record_uid(), entries);
  command->set_label(label);
  commands::bus().dispatch(command);
}

void switch_link_files(PlotTab& subplot, plot::PlotSeries& line, bool enabled) {
  const auto group = subplot.transform_manager().set_link_files(line, enabled);
  if (!enabled) return;
  const TransformValues source = series_transforms(line);
  std::vector<TransformRecordEntry> entries;
  for (const auto& member : group) {
    const TransformValues before = series_transforms(*member);
    const TransformValues after = with_x_factors(before, source);
    if (after != before) entries.push_back({series_record_uid(*member), before, after});
  }
  if (!entries.empty())
    commands::bus().dispatch(
        tab_command<TransformLinkedLinesCommand>(subplot.record_uid(), entries));
}

}  // namespace trazzo::plotting::transforms
