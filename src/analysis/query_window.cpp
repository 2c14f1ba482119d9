#include "analysis/query_window.hpp"

#include <algorithm>
#include <cmath>

namespace trazzo::analysis {

namespace {

bool is_sorted_without_nan(const std::vector<double>& x) {
  if (x.size() < 2) return true;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (!(x[i] >= x[i - 1])) return false;  // false for NaN too
  return true;
}

std::optional<QueryPoints> copy_of(const std::vector<std::size_t>& positions,
                                   std::span<const double> x, std::span<const double> y) {
  if (positions.empty()) return std::nullopt;
  auto owned = std::make_shared<SeriesPoints>();
  owned->x.reserve(positions.size());
  owned->y.reserve(positions.size());
  for (std::size_t i : positions) {
    owned->x.push_back(x[i]);
    owned->y.push_back(y[i]);
  }
  return QueryPoints{owned->x, owned->y, owned};
}

}  // namespace

std::optional<std::pair<double, double>> finite_bounds(std::span<const double> values) {
  double low = NAN, high = NAN;
  for (double v : values) {
    if (std::isnan(v)) continue;
    if (std::isnan(low) || v < low) low = v;
    if (std::isnan(high) || v > high) high = v;
  }
  if (!std::isfinite(low) || !std::isfinite(high)) return std::nullopt;
  return std::pair{low, high};
}

const SeriesQueryIndex* index_for(QueryIndexSlot& slot, const SeriesPointsPtr& normal_series) {
  if (!normal_series) return nullptr;
  if (slot && slot->source == normal_series) return &*slot;
  const auto& [x, y] = *normal_series;
  if (x.empty() || x.size() != y.size()) return nullptr;
  slot = SeriesQueryIndex{normal_series, is_sorted_without_nan(x), finite_bounds(y),
                          std::any_of(y.begin(), y.end(), [](double v) { return std::isnan(v); })};
  return &*slot;
}

std::optional<QueryPoints> query_window(QueryIndexSlot& slot, const SeriesPointsPtr& normal_series,
                                        double x_min, double x_max, double y_min, double y_max) {
  const SeriesQueryIndex* index = index_for(slot, normal_series);
  if (!index) return std::nullopt;
  if (index->y_bounds && (index->y_bounds->second < y_min || index->y_bounds->first > y_max))
    return std::nullopt;

  const std::span<const double> x = normal_series->x, y = normal_series->y;
  const auto inside_y = [&](std::size_t i) { return y_min <= y[i] && y[i] <= y_max; };
  std::vector<std::size_t> positions;

  if (index->x_sorted) {
    // NaN sorts last, as in numpy's searchsorted (only a one-point series can hold one here)
    const auto less = [](double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); };
    const auto lo =
        static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), x_min, less) - x.begin());
    const auto hi =
        static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), x_max, less) - x.begin());
    if (lo >= hi) return std::nullopt;
    const auto& bounds = index->y_bounds;
    if (bounds && !index->y_has_nan && y_min <= bounds->first && bounds->second <= y_max)
      return QueryPoints{x.subspan(lo, hi - lo), y.subspan(lo, hi - lo), normal_series};
    for (std::size_t i = lo; i < hi; ++i)
      if (inside_y(i)) positions.push_back(i);
    return copy_of(positions, x, y);
  }

  for (std::size_t i = 0; i < x.size(); ++i)
    if (x_min <= x[i] && x[i] <= x_max && inside_y(i)) positions.push_back(i);
  return copy_of(positions, x, y);
}

}  // namespace trazzo::analysis
