#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "data/column.hpp"

namespace trazzo::data {

enum class CastMode {
  Strict,     // the first value that does not convert throws CastError
  NonStrict,  // values that do not convert become null and are counted
};

struct CastError : std::runtime_error {
  CastError(std::size_t row, const std::string& message) : std::runtime_error(message), row(row) {}
  std::size_t row;
};

struct CastResult {
  ColumnPtr column;
  std::size_t failed = 0;  // values that became null (non-strict casts only)
};

// Float32 <-> Float64; String -> Float32/Float64 by the number grammar (number_text.hpp);
// Datetime -> Float64 (measured in seconds) or Float32 as Unix seconds. Casting to the column's own
// type shares the column. Nulls stay null. Other pairs throw TypeError.
CastResult cast(const ColumnPtr& column, DataType target, CastMode mode);

}  // namespace trazzo::data
