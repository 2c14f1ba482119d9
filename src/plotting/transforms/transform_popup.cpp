#include "plotting/transforms/transform_popup.hpp"

#include <cmath>

#include "core/logging.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"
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
    if (tab && series) fn(tab->transform_manager(), *series);
  }
};

constexpr const char* link_files_label = "Link files";

// A factor's slider is named by the factor, unseen.
std::string slider_label(Factor factor) { return "##" + std::string(factor_name(factor)); }

// The first control of type T labelled `label` under `item`, depth first.
template <class T>
std::shared_ptr<T> control_under(const gui::Item& item, std::string_view label) {
  for (const auto& child : item.children()) {
    if (child->label() == label)
      if (auto control = std::dynamic_pointer_cast<T>(child)) return control;
    if (auto found = control_under<T>(*child, label)) return found;
  }
  return nullptr;
}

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
  auto slider = layout->add<gui::InputDouble>(slider_label(row.factor), gui::NumberStyle::drag);
  slider->min_value = -row.limit;
  slider->max_value = row.limit;
  slider->speed = row.speed;
  slider->format = "%.8g";
  slider->width = 100;
  slider->value = value;
  const Factor factor = row.factor;
  slider->hooks.callback.add([bound, factor](gui::Item& self) {
    const double v = static_cast<gui::InputDouble&>(self).value;
    bound.run([&](TransformManager& manager, plot::PlotSeries& series) {
      manager.update_transform_and_apply(series, factor, v);
    });
  });
  slider->hooks.activate.add([bound](gui::Item&) {
    bound.run(
        [](TransformManager& manager, plot::PlotSeries& series) { manager.begin_gesture(series); });
  });
  slider->hooks.deactivate.add([bound](gui::Item&) {
    bound.run([](TransformManager& manager, plot::PlotSeries& series) {
      manager.commit_gesture(series);
    });
  });
  if (factor == Factor::x_add || factor == Factor::y_add) {
    slider->hooks.activate.add([bound, x_axis = factor == Factor::x_add](gui::Item& self) {
      bound.run([&](TransformManager&, plot::PlotSeries& series) {
        scale_add_speed(static_cast<gui::InputDouble&>(self), series, x_axis);
      });
    });
  }
  return slider;
}

}  // namespace

void add_transform_controls(PlotTab& subplot, plot::PlotSeries& line, document::Series& shown) {
  try {
    auto draw_data = draw_data_of(line);
    if (!draw_data) throw std::invalid_argument("the item has no series record");
    auto& manager = subplot.transform_manager();
    const Bound bound{std::static_pointer_cast<PlotTab>(subplot.shared_from_this()),
                      std::static_pointer_cast<plot::PlotSeries>(line.shared_from_this())};
    // A record that holds no factors gets some only from a linked group it joins.
    const TransformValues given = shown.transforms.value_or(TransformValues{});
    const TransformValues values = manager.inherited_x_factors(line, shown, given);
    if (values != given) shown.transforms = values;

    line.add<gui::Separator>("Transform x");
    for (const Row& row : x_rows) add_row(line, bound, row, factor_of(values, row.factor));

    auto link = line.add<gui::Checkbox>(link_files_label);
    link->value = shown.link_x_files;
    link->hooks.callback.add([bound](gui::Item& self) {
      const bool enabled = static_cast<gui::Checkbox&>(self).value;
      bound.run([&](TransformManager& manager, plot::PlotSeries& series) {
        manager.set_link_files(series, enabled);
      });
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
      bound.run([](TransformManager& manager, plot::PlotSeries& series) {
        manager.reset_transform(series);
      });
    });
  } catch (const std::exception& e) {
    core::error_logger().error("Error creating inline transform controls: {}", e.what());
  }
}

std::shared_ptr<gui::InputDouble> transform_slider(const plot::PlotSeries& line, Factor factor) {
  return control_under<gui::InputDouble>(line, slider_label(factor));
}

std::shared_ptr<gui::Checkbox> link_files_box(const plot::PlotSeries& line) {
  return control_under<gui::Checkbox>(line, link_files_label);
}

}  // namespace trazzo::plotting::transforms
