#pragma once

#include <optional>
#include <span>

#include "plot/plot_frame.hpp"

namespace trazzo::plot {

// Drawing in the data coordinates of one axis pair of a plot. Sizes carry their unit in their
// sign: negative sizes are screen pixels, positive ones data units of the X axis.
struct PlotSpace {
  AxisMapping x;
  AxisMapping y;
  double size_mul = 1.0;     // pixels per data unit of the X axis; 1 for an empty range
  double line_weight = 1.0;  // line weight of the drawing's style
  double global_scale = 1.0;

  Point to_px(Point data) const { return {x.to_px(data.x), y.to_px(data.y)}; }
  Point to_data(Point px) const { return {x.from_px(px.x), y.from_px(px.y)}; }
  // Negative: -r screen pixels at the global scale; otherwise r data units.
  double radius_px(double r) const { return r < 0 ? -r * global_scale : r * size_mul; }
  // Times the line weight; positive values are data units. Never negative.
  double thickness_px(double t) const;
};

// The space of axis pair (x_axis, y_axis); a disabled axis falls back to X1 or Y1. Throws
// std::out_of_range when neither is enabled.
PlotSpace plot_space(const PlotLayout& layout, AxisSlot x_axis, AxisSlot y_axis,
                     double line_weight = 1.0, double global_scale = 1.0);

// Screen rectangle of an invisible button spanned by two data points, each side widened about
// its middle to at least `min_side` pixels.
Rect button_rect(const PlotSpace& space, Point p1, Point p2, double min_side);

// The button that takes the mouse where several overlap: the front-most (last drawn) one.
std::optional<std::size_t> button_under(std::span<const Rect> buttons, Point mouse);

// Movement since the press, in data units of the space's axes.
Point drag_delta(const PlotSpace& space, Point press_px, Point now_px);

}  // namespace trazzo::plot
