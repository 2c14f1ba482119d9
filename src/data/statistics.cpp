#include "data/statistics.hpp"

#include <cmath>
#include <limits>

namespace trazzo::data {

namespace {

template <class T>
ColumnStatistics statistics_of(std::span<const T> values, const Column& column) {
  ColumnStatistics stats;
  stats.rows = values.size();
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  bool any_number = false;
  double sum = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!column.is_valid(i)) continue;
    const double v = values[i];
    ++stats.count;
    sum += v;
    if (!std::isnan(v)) {
      any_number = true;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (any_number) {
    stats.min = lo;
    stats.max = hi;
  }
  if (stats.count > 0) stats.mean = sum / static_cast<double>(stats.count);
  return stats;
}

}  // namespace

ColumnStatistics column_statistics(const Column& column) {
  switch (column.type()) {
    case DataType::Float32: return statistics_of(column.float32(), column);
    case DataType::Float64: return statistics_of(column.float64(), column);
    default:
      throw TypeError("statistics need a numeric column, not " + std::string(to_string(column.type())));
  }
}

}  // namespace trazzo::data
