#pragma once

#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include "plot/geometry.hpp"

namespace trazzo::plot {

enum class AxisScale { Linear, Time, Log10, SymLog };

// Forward transform of an axis scale: log10 (values at or below 0 taken as the smallest
// positive normal double), asinh(v / 2) / ln 10 for the symmetric log, identity for linear
// and time axes (time maps linearly in seconds). Inline: series copies call it for every point.
inline double scale_forward(AxisScale scale, double v) {
  switch (scale) {
    case AxisScale::Log10:
      return std::log10(v <= 0.0 ? std::numeric_limits<double>::min() : v);
    case AxisScale::SymLog:
      return std::asinh(v / 2.0) / std::numbers::ln10;
    case AxisScale::Linear:
    case AxisScale::Time:
      break;
  }
  return v;
}
// Inverse of scale_forward for values it can produce.
double scale_inverse(AxisScale scale, double f);

// Maps the visible range [min, max] of one axis onto its pixel span: pix_min is where min
// lies, pix_max where max lies (a vertical axis has pix_min at the bottom; inversion swaps
// the ends).
struct AxisMapping {
  double min = 0.0;
  double max = 1.0;
  AxisScale scale = AxisScale::Linear;
  double pix_min = 0.0;
  double pix_max = 0.0;
  bool operator==(const AxisMapping&) const = default;

  // Pixel coordinate of a data value; no rounding, no clamping. An empty transformed range
  // maps everything to pix_min.
  double to_px(double v) const;
  void to_px(std::span<const double> v, std::span<double> out) const;
  // Data value at a pixel coordinate (min for an empty pixel span or range).
  double from_px(double px) const;
  // min <= v <= max in data units; NaN is outside.
  bool contains(double v) const { return min <= v && v <= max; }
};

// Pixel span of an axis over the plot area, by direction and inversion.
AxisMapping make_axis_mapping(double min, double max, AxisScale scale, bool vertical, bool inverted,
                              const Rect& plot_area);

}  // namespace trazzo::plot
