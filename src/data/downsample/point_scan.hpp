#pragma once
// Looks at a series' points before they are copied or downsampled: points that all have
// numbers and run forward in X can be used as they stand. The time axis is looked at once for
// all the series over it.

#include <cstddef>
#include <limits>
#include <span>

namespace trazzo::data::downsample {

// Of the points (x[i], y[i]): how many have numbers for X and Y, and whether those run
// forward in X (first_x and last_x are their ends).
struct PointScan {
  std::size_t valid = 0;
  bool ascending = true;
  double first_x = 0.0;
  double last_x = 0.0;

  // Every one of `size` points has numbers and X never steps back.
  bool clean(std::size_t size) const { return valid == size && ascending; }
};

// A time axis on its own: its lowest and highest number (NaN ignored; NaN both without any
// number), and whether it holds no NaN and never steps back.
struct AxisScan {
  double lo = std::numeric_limits<double>::quiet_NaN();
  double hi = std::numeric_limits<double>::quiet_NaN();
  bool clean = true;
};

// Reads long inputs in parallel; the results do not depend on how the work is split.
PointScan scan_points(std::span<const double> x, std::span<const float> y);
AxisScan scan_axis(std::span<const double> x);
// scan_points of (x, y) where `axis` is scan_axis(x): over a clean axis only Y is looked at.
PointScan scan_points(std::span<const double> x, const AxisScan& axis, std::span<const float> y);

}  // namespace trazzo::data::downsample
