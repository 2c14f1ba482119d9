#include "data/downsample/point_scan.hpp"

#include <cmath>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

namespace trazzo::data::downsample {
namespace {

constexpr std::size_t grain = std::size_t{1} << 16;

using Range = tbb::blocked_range<std::size_t>;

bool has_nan(std::span<const float> y) {
  return tbb::parallel_reduce(
      Range(0, y.size(), grain), false,
      [&](const Range& r, bool found) {
        if (found) return true;
        bool nan = false;
        for (std::size_t i = r.begin(); i < r.end(); ++i) nan |= std::isnan(y[i]);
        return nan;
      },
      [](bool a, bool b) { return a || b; });
}

}  // namespace

PointScan scan_points(std::span<const double> x, std::span<const float> y) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  const auto scan_range = [&](const Range& r, PointScan scan) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      if (std::isnan(x[i]) || std::isnan(y[i])) continue;
      if (scan.valid == 0) {
        scan.first_x = x[i];
      } else if (x[i] < scan.last_x) {
        scan.ascending = false;
      }
      scan.last_x = x[i];
      ++scan.valid;
    }
    return scan;
  };
  const auto join = [](PointScan a, const PointScan& b) {
    if (b.valid == 0) return a;
    if (a.valid == 0) return b;
    a.ascending = a.ascending && b.ascending && !(b.first_x < a.last_x);
    a.last_x = b.last_x;
    a.valid += b.valid;
    return a;
  };
  return tbb::parallel_deterministic_reduce(Range(0, x.size(), grain), PointScan{}, scan_range,
                                            join);
}

AxisScan scan_axis(std::span<const double> x) {
  // Per range also its first and last value, to tell whether two ranges join ascending.
  struct Part {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool clean = true;
    bool empty = true;
    double first = 0.0;
    double last = 0.0;
  };
  const auto scan_range = [&](const Range& r, Part part) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      const double v = x[i];
      if (v < part.lo) part.lo = v;
      if (v > part.hi) part.hi = v;
      if (std::isnan(v) || (!part.empty && v < part.last)) part.clean = false;
      if (part.empty) part.first = v;
      part.empty = false;
      part.last = v;
    }
    return part;
  };
  const auto join = [](Part a, const Part& b) {
    if (b.empty) return a;
    if (a.empty) return b;
    if (b.lo < a.lo) a.lo = b.lo;
    if (b.hi > a.hi) a.hi = b.hi;
    a.clean = a.clean && b.clean && !(b.first < a.last);
    a.last = b.last;
    return a;
  };
  const Part all =
      tbb::parallel_deterministic_reduce(Range(0, x.size(), grain), Part{}, scan_range, join);
  AxisScan scan;
  scan.clean = all.clean;
  if (!(all.lo > all.hi)) {
    scan.lo = all.lo;
    scan.hi = all.hi;
  }
  return scan;
}

PointScan scan_points(std::span<const double> x, const AxisScan& axis, std::span<const float> y) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  if (!axis.clean || has_nan(y)) return scan_points(x, y);
  if (x.empty()) return {};
  return {x.size(), true, x.front(), x.back()};
}

}  // namespace trazzo::data::downsample
