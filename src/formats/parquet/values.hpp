#pragma once

// What the stored values of a column stand for: numbers, instants or text, and their
// conversion into plain numbers and instants.

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "data/column.hpp"
#include "formats/parquet/column.hpp"

namespace trazzo::formats::parquet {

enum class ValueKind {
  Number,   // integers (signed or unsigned as annotated), decimals, floats, booleans, times of day
  Instant,  // timestamps of any unit, dates, INT96
  Text,     // byte arrays that are neither decimals nor half floats
};

ValueKind value_kind(PhysicalType type, const LogicalType& logical);
// Whether a Number column holds seconds: times of day, intervals and durations.
bool holds_seconds(PhysicalType type, const LogicalType& logical);

// A 12-byte interval as seconds: its months (of 30 days, as SQL engines count them in seconds),
// days and milliseconds, each an unsigned little-endian count. A value of another length is NaN.
double interval_seconds(std::string_view bytes);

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

// One stored instant. Nonsense values wrap around; they are never undefined behaviour.
namespace instant {

constexpr int64_t kMicrosPerDay = int64_t{86400} * 1000000;

// `value` x `factor`, wrapping on overflow.
inline int64_t wrapping_times(int64_t value, int64_t factor) {
  return static_cast<int64_t>(static_cast<uint64_t>(value) * static_cast<uint64_t>(factor));
}

// A date: days since the Unix epoch.
inline data::Instant from_days(int64_t days) { return {wrapping_times(days, kMicrosPerDay), 0}; }

// An INT64 timestamp in the unit of `logical`, or a date stored in 64 bits.
inline data::Instant from_int64(int64_t value, const LogicalType& logical) {
  if (logical.kind == LogicalType::Kind::Date) return from_days(value);
  switch (logical.unit) {
    case TimeUnit::Millis:
      return {wrapping_times(value, 1000), 0};
    case TimeUnit::Micros:
      return {value, 0};
    case TimeUnit::Nanos: {
      const int64_t past = value % 1000;  // toward zero; the microseconds round down
      return {value / 1000 - (past < 0 ? 1 : 0),
              static_cast<uint16_t>(past < 0 ? past + 1000 : past)};
    }
  }
  return {value, 0};
}

// INT96: nanoseconds of the day (8 bytes) and the Julian day (4 bytes).
inline data::Instant from_int96(const Int96& stamp) {
  uint64_t nanos_of_day = 0;
  uint32_t julian_day = 0;
  std::memcpy(&nanos_of_day, stamp.data(), 8);
  std::memcpy(&julian_day, stamp.data() + 8, 4);
  constexpr int64_t kUnixEpochJulianDay = 2440588;
  const auto days = static_cast<uint64_t>(static_cast<int64_t>(julian_day) - kUnixEpochJulianDay);
  return {static_cast<int64_t>(days * uint64_t{kMicrosPerDay} + nanos_of_day / 1000),
          static_cast<uint16_t>(nanos_of_day % 1000)};
}

}  // namespace instant

}  // namespace trazzo::formats::parquet
