#include "plot/scale.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trazzo::plot {

double scale_inverse(AxisScale scale, double f) {
  switch (scale) {
    case AxisScale::Log10:
      return std::pow(10.0, f);
    case AxisScale::SymLog:
      return 2.0 * std::sinh(f * std::numbers::ln10);
    case AxisScale::Linear:
    case AxisScale::Time:
      break;
  }
  return f;
}

double AxisMapping::to_px(double v) const {
  const double lo = scale_forward(scale, min);
  const double hi = scale_forward(scale, max);
  if (hi == lo) return pix_min;
  const double m = (pix_max - pix_min) / (hi - lo);
  return pix_min + m * (scale_forward(scale, v) - lo);
}

void AxisMapping::to_px(std::span<const double> v, std::span<double> out) const {
  const double lo = scale_forward(scale, min);
  const double hi = scale_forward(scale, max);
  const std::size_t n = std::min(v.size(), out.size());
  if (hi == lo) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pix_min;
    return;
  }
  const double m = (pix_max - pix_min) / (hi - lo);
  if (scale == AxisScale::Linear || scale == AxisScale::Time) {
    for (std::size_t i = 0; i < n; ++i) out[i] = pix_min + m * (v[i] - lo);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = pix_min + m * (scale_forward(scale, v[i]) - lo);
  }
}

double AxisMapping::from_px(double px) const {
  const double lo = scale_forward(scale, min);
  const double hi = scale_forward(scale, max);
  if (pix_max == pix_min || hi == lo) return min;
  return scale_inverse(scale, lo + (px - pix_min) * (hi - lo) / (pix_max - pix_min));
}

AxisMapping make_axis_mapping(double min, double max, AxisScale scale, bool vertical, bool inverted,
                              const Rect& r) {
  AxisMapping m{min, max, scale, 0.0, 0.0};
  if (vertical) {
    m.pix_min = inverted ? r.y0 : r.y1;
    m.pix_max = inverted ? r.y1 : r.y0;
  } else {
    m.pix_min = inverted ? r.x1 : r.x0;
    m.pix_max = inverted ? r.x0 : r.x1;
  }
  return m;
}

}  // namespace trazzo::plot
