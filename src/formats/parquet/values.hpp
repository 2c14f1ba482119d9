#pragma once

// What the stored values of a column stand for: numbers, instants or text, and their
// conversion into plain numbers and instants.

#include <cstdint>
#include <vector>

#include "formats/parquet/column.hpp"

namespace trazzo::formats::parquet {

enum class ValueKind {
  Number,   // integers (signed or unsigned as annotated), decimals, floats, booleans, times of day
  Instant,  // timestamps of any unit, dates, INT96
  Text,     // byte arrays that are neither decimals nor half floats
};

ValueKind value_kind(PhysicalType type, const LogicalType& logical);

// The values of a Number column as doubles: integers by their signedness, decimals (in any
// storage) divided by 10^scale, times of day in seconds since midnight, booleans 0 and 1.
// Null rows are NaN. Takes the column's storage; double storage is moved, not copied.
std::vector<double> take_numbers(Column&& column);

// Instants as whole microseconds since the Unix epoch, rounded down (toward the past), and the
// nanoseconds past each microsecond: empty unless some value has any (nanosecond time stamps
// and INT96), so that 64-bit nanoseconds need not hold dates outside 1677-2262.
struct Instants {
  std::vector<int64_t> micros;
  std::vector<uint16_t> nanos;
};

// The values of an Instant column. Null rows are 0. Takes the column's storage; 64-bit storage
// is converted in place.
Instants take_instants(Column&& column);

}  // namespace trazzo::formats::parquet
