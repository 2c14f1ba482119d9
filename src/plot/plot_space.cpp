#include "plot/plot_space.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trazzo::plot {

double PlotSpace::thickness_px(double t) const {
  double v = t * line_weight;
  if (v > 0) v *= size_mul;
  return std::abs(v);
}

PlotSpace plot_space(const PlotLayout& layout, AxisSlot x_axis, AxisSlot y_axis, double line_weight,
                     double global_scale) {
  const auto pick = [&](AxisSlot slot, AxisSlot fallback) -> const LaidOutAxis& {
    const auto& a = layout.axes[static_cast<std::size_t>(slot)];
    const auto& b = layout.axes[static_cast<std::size_t>(fallback)];
    if (a) return *a;
    if (b) return *b;
    throw std::out_of_range("plot has no axis for this drawing");
  };
  PlotSpace s;
  s.x = pick(x_axis, AxisSlot::X1).mapping;
  s.y = pick(y_axis, AxisSlot::Y1).mapping;
  s.size_mul = s.x.max == s.x.min ? 1.0 : layout.plot_area.width() / (s.x.max - s.x.min);
  s.line_weight = line_weight;
  s.global_scale = global_scale;
  return s;
}

Rect button_rect(const PlotSpace& space, Point p1, Point p2, double min_side) {
  const Point a = space.to_px(p1);
  const Point b = space.to_px(p2);
  Rect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  const auto widen = [min_side](double& lo, double& hi) {
    if (hi - lo >= min_side) return;
    const double mid = (lo + hi) / 2;
    lo = mid - min_side / 2;
    hi = mid + min_side / 2;
  };
  widen(r.x0, r.x1);
  widen(r.y0, r.y1);
  return r;
}

std::optional<std::size_t> button_under(std::span<const Rect> buttons, Point mouse) {
  for (std::size_t i = buttons.size(); i-- > 0;) {
    const Rect& r = buttons[i];
    if (mouse.x >= r.x0 && mouse.x <= r.x1 && mouse.y >= r.y0 && mouse.y <= r.y1) return i;
  }
  return std::nullopt;
}

Point drag_delta(const PlotSpace& space, Point press_px, Point now_px) {
  const Point a = space.to_data(press_px);
  const Point b = space.to_data(now_px);
  return {b.x - a.x, b.y - a.y};
}

}  // namespace trazzo::plot
