#include "plotting/series_intersections.hpp"

#include <algorithm>
#include <cmath>

namespace trazzo::plotting {
namespace {

// First index whose x is not less than `value` (`strict`: greater than it).
std::size_t search(const IntersectionSeries& s, double value, bool strict) {
  std::size_t lo = 0, hi = s.size();
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const bool before = strict ? !(s.x(mid) > value) : s.x(mid) < value;
    if (before) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

bool in_range(double c, double x_min, double x_max) {
  return std::isfinite(c) && x_min <= c && c <= x_max;
}

}  // namespace

IntersectionSeries IntersectionSeries::of(data::downsample::XYPtr data) {
  IntersectionSeries s;
  if (!data) return s;
  s.x_ = data->x();
  s.yf_ = data->y();
  s.size_ = data->size();
  s.keep_ = std::move(data);
  s.settle_order();
  return s;
}

IntersectionSeries IntersectionSeries::of(std::shared_ptr<const plot::SeriesData> data) {
  IntersectionSeries s;
  if (!data) return s;
  // X and Y of the drawn data are cut to a common length.
  s.size_ = std::min(data->x.size(), data->y.size());
  s.x_ = std::span(data->x).first(s.size_);
  s.yd_ = std::span(data->y).first(s.size_);
  s.keep_ = std::move(data);
  s.settle_order();
  return s;
}

void IntersectionSeries::settle_order() { reversed_ = size_ > 1 && x_[0] > x_[size_ - 1]; }

HoldMode hold_mode(const IntersectionSource& series) {
  if (!series.stairs) return HoldMode::None;
  bool pre = series.pre_step;
  std::span<const double> x;
  if (series.normal_series) {
    x = series.normal_series->x();
  } else if (series.drawn) {
    x = series.drawn->x;
  }
  // Steps stored in descending x hold the other way round when read ascending.
  if (x.size() > 1 && x.front() > x.back()) pre = !pre;
  return pre ? HoldMode::Pre : HoldMode::Post;
}

IntersectionSeries get_intersection_series(const IntersectionSource& series) {
  if (series.normal_series) return IntersectionSeries::of(series.normal_series);
  return IntersectionSeries::of(series.drawn);
}

std::optional<double> interpolate_y_at_x(const IntersectionSeries& s, double x_pos, HoldMode hold) {
  const std::size_t n = s.size();
  if (n == 0 || !std::isfinite(x_pos)) return std::nullopt;
  if (x_pos < s.x(0) || x_pos > s.x(n - 1)) return std::nullopt;
  double result = 0.0;
  if (hold == HoldMode::Post) {
    const std::size_t after = search(s, x_pos, true);
    result = s.y(after == 0 ? 0 : std::min(after - 1, n - 1));
  } else if (hold == HoldMode::Pre) {
    result = s.y(std::min(search(s, x_pos, false), n - 1));
  } else {
    const std::size_t idx = search(s, x_pos, false);
    if (idx == 0) {
      result = s.y(0);
    } else if (idx >= n) {
      result = s.y(n - 1);
    } else {
      const double x1 = s.x(idx - 1), x2 = s.x(idx), y1 = s.y(idx - 1), y2 = s.y(idx);
      const double dx = x2 - x1;
      if (std::abs(dx) < 1e-12) {
        result = y1;
      } else {
        double t = (x_pos - x1) / dx;
        t = std::isnan(t) ? 1.0 : std::max(0.0, std::min(t, 1.0));
        result = y1 + t * (y2 - y1);
      }
    }
  }
  if (!std::isfinite(result)) return std::nullopt;
  return result;
}

std::vector<double> find_x_crossings(const IntersectionSeries& s, double y_pos, double x_min,
                                     double x_max, HoldMode hold) {
  std::vector<double> out;
  const std::size_t n = s.size();
  if (n < 2) return out;
  if (hold == HoldMode::Post || hold == HoldMode::Pre) {
    const bool post = hold == HoldMode::Post;
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double x1 = s.x(i), x2 = s.x(i + 1), y1 = s.y(i), y2 = s.y(i + 1);
      const double lower = std::min(y1, y2), higher = std::max(y1, y2);
      if (lower < y_pos && y_pos < higher) {
        const double jump = post ? x2 : x1;
        if (in_range(jump, x_min, x_max)) out.push_back(jump);
      }
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
      const double level = post ? s.y(i) : s.y(i + 1);
      const double mid = (s.x(i) + s.x(i + 1)) / 2;
      if (level == y_pos && in_range(mid, x_min, x_max)) out.push_back(mid);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double x1 = s.x(i), x2 = s.x(i + 1), y1 = s.y(i), y2 = s.y(i + 1);
    const bool straddles = (y1 <= y_pos && y_pos <= y2) || (y2 <= y_pos && y_pos <= y1);
    if (!straddles || y1 == y2) continue;
    const double t = (y_pos - y1) / (y2 - y1);
    const double c = x1 + t * (x2 - x1);
    if (in_range(c, x_min, x_max)) out.push_back(c);
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double y1 = s.y(i);
    const double mid = (s.x(i) + s.x(i + 1)) / 2;
    if (y1 == s.y(i + 1) && y1 == y_pos && in_range(mid, x_min, x_max)) out.push_back(mid);
  }
  return out;
}

}  // namespace trazzo::plotting
