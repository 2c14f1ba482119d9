#pragma once

#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace trazzo::analysis {

// A series' full-resolution data in display coordinates. Owners replace the whole
// pair when the data change and never change a shared pair in place, so the
// pair's identity tells whether an index built from it is current.
struct SeriesPoints {
  std::vector<double> x;
  std::vector<double> y;
};
using SeriesPointsPtr = std::shared_ptr<const SeriesPoints>;

// Facts about one pair, computed once per pair.
struct SeriesQueryIndex {
  SeriesPointsPtr source;
  bool x_sorted = false;                              // non-decreasing, no NaN
  std::optional<std::pair<double, double>> y_bounds;  // finite (low, high) ignoring NaN
  bool y_has_nan = false;
};

// Where a series keeps its index (the series' own user data holds one).
using QueryIndexSlot = std::optional<SeriesQueryIndex>;

// Points inside a rectangle. The spans may point into the series' own arrays
// (storage then keeps that pair alive) or into copies owned by storage.
struct QueryPoints {
  std::span<const double> x;
  std::span<const double> y;
  std::shared_ptr<const void> storage;
};

// (smallest, largest) ignoring NaN; no value when empty, all NaN, or infinite.
std::optional<std::pair<double, double>> finite_bounds(std::span<const double> values);

// The current index of normal_series, built and stored in slot when the slot is
// empty or was built from another pair. No value for missing, empty or ragged data.
const SeriesQueryIndex* index_for(QueryIndexSlot& slot, const SeriesPointsPtr& normal_series);

// The points with x_min <= x <= x_max and y_min <= y <= y_max (NaN never inside),
// in ascending x for sorted data, else in stored order; no value when there is none.
std::optional<QueryPoints> query_window(QueryIndexSlot& slot, const SeriesPointsPtr& normal_series,
                                        double x_min, double x_max, double y_min, double y_max);

}  // namespace trazzo::analysis
