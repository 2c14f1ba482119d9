#include "plot/axis_state.hpp"

#include <algorithm>
#include <cmath>

namespace trazzo::plot {

namespace {

bool counts(double v, AxisScale scale) {
  return std::isfinite(v) && (scale != AxisScale::Log10 || v > 0);
}

}  // namespace

DataExtent extent_of(std::span<const double> values, AxisScale scale) {
  DataExtent e;
  for (double v : values) {
    if (counts(v, scale)) e.add(v);
  }
  return e;
}

DataExtent extent_of(std::span<const double> values, AxisScale scale,
                     std::span<const double> filter, double filter_min, double filter_max) {
  DataExtent e;
  const std::size_t n = std::min(values.size(), filter.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (filter[i] >= filter_min && filter[i] <= filter_max && counts(values[i], scale))
      e.add(values[i]);
  }
  return e;
}

void AxisState::set_range(double min, double max) {
  if (std::isnan(min) || std::isnan(max)) return;
  if (min > max) std::swap(min, max);
  min_ = min;
  max_ = max;
  constrain();
}

void AxisState::constrain() {
  constexpr double kLargest = std::numeric_limits<double>::max();
  min_ = std::clamp(min_, -kLargest, kLargest);
  max_ = std::clamp(max_, -kLargest, kLargest);
  if (constraint_min <= constraint_max) {
    min_ = std::clamp(min_, constraint_min, constraint_max);
    max_ = std::clamp(max_, constraint_min, constraint_max);
  }
  if (!(max_ > min_)) max_ = std::nextafter(min_, kLargest);
  if (!(max_ > min_)) min_ = std::nextafter(max_, -kLargest);
}

bool AxisState::user_set(double lo, double hi) {
  if (lock_min) lo = min_;
  if (lock_max) hi = max_;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
  const double old_min = min_;
  const double old_max = max_;
  min_ = lo;
  max_ = hi;
  constrain();
  return min_ != old_min || max_ != old_max;
}

bool AxisState::pan(const AxisMapping& m, double delta_px) {
  if (lock_min || lock_max || delta_px == 0.0) return false;
  const double a = m.from_px(m.pix_min - delta_px);
  const double b = m.from_px(m.pix_max - delta_px);
  return user_set(std::min(a, b), std::max(a, b));
}

bool AxisState::wheel_zoom(const AxisMapping& m, double lo_px, double hi_px, double mouse_px,
                           bool zoom_in, double zoom_rate) {
  const double size = hi_px - lo_px;
  if (zoom_rate == 0.0 || !(size > 0)) return false;
  // Out widens the range by the rate; in narrows it by r / (1 + r), so one step undoes the other.
  const double rate = zoom_in ? -zoom_rate / (1.0 + zoom_rate) : zoom_rate;
  const double t = (mouse_px - lo_px) / size;
  const double a = m.from_px(lo_px - size * t * rate);
  const double b = m.from_px(hi_px + size * (1.0 - t) * rate);
  return user_set(std::min(a, b), std::max(a, b));
}

bool AxisState::fit(const DataExtent& extent, double padding) {
  if (extent.empty()) return false;
  double lo = extent.min;
  double hi = extent.max;
  if (padding > 0.0 && lo < hi) {
    const double f_lo = scale_forward(scale, lo);
    const double f_hi = scale_forward(scale, hi);
    const double half = (f_hi - f_lo) * padding / 2.0;
    lo = scale_inverse(scale, f_lo - half);
    hi = scale_inverse(scale, f_hi + half);
  }
  if (lo == hi) {
    lo -= 0.5;
    hi += 0.5;
  }
  if (lock_min) lo = min_;
  if (lock_max) hi = max_;
  if (!(lo < hi)) return false;
  return user_set(lo, hi);
}

}  // namespace trazzo::plot
