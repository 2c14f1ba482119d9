#include "data/statistics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trazzo::data {

namespace {

template <class T>
ColumnStatistics statistics_of(std::span<const T> values, const Column& column,
                               const ColumnStatistics& before) {
  ColumnStatistics stats = before;
  stats.rows += values.size();
  double lo = before.min.value_or(std::numeric_limits<double>::infinity());
  double hi = before.max.value_or(-std::numeric_limits<double>::infinity());
  double sum = before.sum;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!column.is_valid(i)) continue;
    const double v = values[i];
    ++stats.count;
    sum += v;
    if (!std::isnan(v)) {
      ++stats.numbers;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  if (stats.numbers > 0) {
    stats.min = lo;
    stats.max = hi;
  }
  stats.sum = sum;
  if (stats.count > 0) stats.mean = sum / static_cast<double>(stats.count);
  return stats;
}

}  // namespace

ColumnStatistics column_statistics(const Column& column, const ColumnStatistics& before) {
  switch (column.type()) {
    case DataType::Float32:
      return statistics_of(column.float32(), column, before);
    case DataType::Float64:
      return statistics_of(column.float64(), column, before);
    default:
      throw TypeError("statistics need a numeric column, not " +
                      std::string(to_string(column.type())));
  }
}

ColumnStatistics combine(const ColumnStatistics& a, const ColumnStatistics& b) {
  ColumnStatistics out;
  out.rows = a.rows + b.rows;
  out.count = a.count + b.count;
  out.numbers = a.numbers + b.numbers;
  auto pick = [](const std::optional<double>& x, const std::optional<double>& y, auto better) {
    if (!x) return y;
    if (!y) return x;
    return std::optional<double>(better(*x, *y));
  };
  out.min = pick(a.min, b.min, [](double x, double y) { return std::min(x, y); });
  out.max = pick(a.max, b.max, [](double x, double y) { return std::max(x, y); });
  out.sum = a.sum + b.sum;
  if (out.count > 0) out.mean = out.sum / static_cast<double>(out.count);
  return out;
}

}  // namespace trazzo::data
