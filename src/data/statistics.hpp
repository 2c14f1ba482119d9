#pragma once

#include <cstddef>
#include <optional>

#include "data/column.hpp"

namespace trazzo::data {

// Whole-column figures from one pass. `count` counts present (non-null) values and `numbers`
// those of them that are not NaN; min and max skip NaN, the mean does not (a NaN value makes it
// NaN). The three are empty when no value takes part in them.
struct ColumnStatistics {
  std::size_t rows = 0;
  std::size_t count = 0;
  std::size_t numbers = 0;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<double> mean;
  double sum = 0.0;  // of the values counted, added in row order
};

// Numeric columns only; throws TypeError for text and date-time columns. Given `before`, the
// figures of the column's rows before this part of it, the figures of those rows and this part
// together, its values added on to their sum in row order: a column taken part by part in order
// gets the very figures of the whole column taken at once.
ColumnStatistics column_statistics(const Column& column, const ColumnStatistics& before = {});

// The figures of two consecutive parts of one column taken together, so that a column too
// large for memory can be summed up part by part.
ColumnStatistics combine(const ColumnStatistics& a, const ColumnStatistics& b);

}  // namespace trazzo::data
