#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace trazzo::data {

enum class DataType { Float32, Float64, String, Datetime };

std::string_view to_string(DataType type);
bool is_numeric(DataType type);

// Text values stored back to back: value i is chars[offsets[i], offsets[i + 1]).
struct StringValues {
  std::string chars;
  std::vector<std::uint64_t> offsets{0};

  std::size_t size() const { return offsets.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return std::string_view(chars).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void push_back(std::string_view value) {
    chars.append(value);
    offsets.push_back(chars.size());
  }
};

// Microseconds since 1970-01-01 UTC.
using DatetimeMicros = std::int64_t;

inline constexpr DatetimeMicros micros_per_day = DatetimeMicros{86'400} * 1'000'000;

// The day that `micros` falls on, counted from 1970-01-01 (the days before it below zero).
constexpr std::int64_t day_of(DatetimeMicros micros) {
  return micros / micros_per_day - (micros % micros_per_day < 0 ? 1 : 0);
}

// A date-time to the nanosecond: whole microseconds since 1970-01-01 UTC, rounded down, and the
// nanoseconds past that microsecond (0-999). Microseconds alone reach far beyond the years that
// 64-bit nanoseconds hold (1677-2262).
struct Instant {
  DatetimeMicros micros = 0;
  std::uint16_t nanos = 0;

  bool operator==(const Instant&) const = default;
};

// Seconds from `start` to `instant`, worked out in whole nanoseconds first (whole microseconds
// where the span is too long for a double to hold nanoseconds, about 104 days), so that a step
// of 0.1 s reads 0.1 however far from 1970 the instants lie.
inline double seconds_between(Instant start, Instant instant) {
  // Unsigned subtraction: only nonsense instants overflow, and they must not be undefined.
  const auto micros = static_cast<std::int64_t>(static_cast<std::uint64_t>(instant.micros) -
                                                static_cast<std::uint64_t>(start.micros));
  const std::int64_t nanos = std::int64_t{instant.nanos} - std::int64_t{start.nanos};
  // Below 2^53 nanoseconds the difference is exact as a double and is divided once.
  constexpr std::int64_t exact_micros = (std::int64_t{1} << 53) / 1000 - 1;
  if (micros >= -exact_micros && micros <= exact_micros)
    return static_cast<double>(micros * 1000 + nanos) / 1e9;
  return static_cast<double>(micros) / 1e6 + static_cast<double>(nanos) / 1e9;
}

// Seconds since 1970-01-01 UTC.
inline double unix_seconds(Instant instant) { return seconds_between({}, instant); }

// The values of a date-time column: microseconds, and for sources finer than that the
// nanoseconds past each microsecond (empty when every value is a whole microsecond).
struct DatetimeValues {
  std::vector<DatetimeMicros> micros;
  std::vector<std::uint16_t> nanos;

  std::size_t size() const { return micros.size(); }
  Instant operator[](std::size_t i) const {
    return {micros[i], nanos.empty() ? std::uint16_t{0} : nanos[i]};
  }
  void push_back(Instant instant) {
    const bool finer = instant.nanos != 0 || !nanos.empty();
    if (finer) nanos.resize(micros.size(), 0);
    micros.push_back(instant.micros);
    if (finer) nanos.push_back(instant.nanos);
  }
};

// One validity byte per row, 1 for a present value; empty when the column has no nulls.
using Validity = std::vector<std::uint8_t>;

using ColumnValues =
    std::variant<std::vector<float>, std::vector<double>, StringValues, DatetimeValues>;

// What the values of a Float64 column measure. Seconds (a time of day, a duration, a date-time
// measured from an instant) keep their 64 bits in a loaded dataset, so that steps of a second or
// less stay apart; plain numbers become 32-bit channels.
enum class Measure { Number, Seconds };

// What a column of date-times, or of seconds, was in the file it came from, so that an export
// writes it as that again: a date-time or a time of day (stored to `unit`, naive or `zoned`:
// adjusted to UTC), a date, or a duration (to `unit`). None: seconds whose source said nothing
// more, written as plain numbers.
struct TimeKind {
  enum class Of : std::uint8_t { None, DateTime, Date, TimeOfDay, Duration };
  enum class Unit : std::uint8_t { Millis, Micros, Nanos };
  Of of = Of::None;
  Unit unit = Unit::Micros;
  bool zoned = false;

  bool operator==(const TimeKind&) const = default;
};

// `kind` in a unit that holds every value read: to the nanosecond where a value holds
// nanoseconds past its microsecond (`finer_than_micros`). Text holds no unit, so a column of
// date-times read from it takes the one its values need, whichever row they stand in.
constexpr TimeKind holding_values(TimeKind kind, bool finer_than_micros) {
  if (finer_than_micros) kind.unit = TimeKind::Unit::Nanos;
  return kind;
}

struct TypeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// 64-bit values that live in storage shared with other columns and tables (the rolling
// store of a live stream): `owner` keeps `values` alive, and nobody changes them while it
// lives.
struct SharedFloat64 {
  std::shared_ptr<const void> owner;
  std::span<const double> values;
};

// An immutable column of one type with an optional null mask. Numeric nulls hold NaN in
// the values so that kernels that ignore the mask see no stale numbers.
class Column {
 public:
  // `kind` is kept for a column of seconds only; a column of date-times is one of DateTime unless
  // `kind` says another, in a unit that holds its values (holding_values).
  explicit Column(ColumnValues values, Validity validity = {}, Measure measure = Measure::Number,
                  TimeKind kind = {});
  // A Float64 column without nulls over shared storage.
  explicit Column(SharedFloat64 shared, Measure measure = Measure::Number, TimeKind kind = {});
  Column(const Column&) = default;
  Column(Column&&) = default;
  Column& operator=(const Column&) = default;
  Column& operator=(Column&&) = default;
  // A large array of numbers is kept a moment for the next read (data/kept_values.hpp).
  ~Column();

  DataType type() const;
  std::size_t size() const;
  bool has_nulls() const { return null_count_ > 0; }
  std::size_t null_count() const { return null_count_; }
  bool is_valid(std::size_t row) const { return validity_.empty() || validity_[row] != 0; }
  const Validity& validity() const { return validity_; }
  // Seconds only for a Float64 column made so; Number for every other column.
  Measure measure() const { return measure_; }
  TimeKind time_kind() const { return time_kind_; }

  // The values; each throws TypeError when the column holds another type.
  std::span<const float> float32() const;
  std::span<const double> float64() const;
  const StringValues& strings() const;
  std::span<const DatetimeMicros> datetimes() const;  // whole microseconds, rounded down
  const DatetimeValues& datetime_values() const;

  // Calls `visit` with the values: std::span<const float>, std::span<const double>,
  // const StringValues& or const DatetimeValues&.
  template <class Visitor>
  decltype(auto) visit_values(Visitor&& visit) const {
    if (shared_.owner) return visit(shared_.values);
    return std::visit(
        [&](const auto& values) -> decltype(auto) {
          using T = std::decay_t<decltype(values)>;
          if constexpr (std::is_same_v<T, std::vector<float>> ||
                        std::is_same_v<T, std::vector<double>>)
            return visit(std::span<const typename T::value_type>(values));
          else
            return visit(values);
        },
        values_);
  }

  // The rows first, first + stride, ... (at most count of them) as a new column.
  std::shared_ptr<const Column> slice(std::size_t first, std::size_t count,
                                      std::size_t stride = 1) const;

 private:
  ColumnValues values_;
  SharedFloat64 shared_;  // the Float64 values instead of values_ when it has an owner
  Validity validity_;
  Measure measure_ = Measure::Number;
  TimeKind time_kind_;
  std::size_t null_count_ = 0;
};

using ColumnPtr = std::shared_ptr<const Column>;

template <class... Args>
ColumnPtr make_column(Args&&... args) {
  return std::make_shared<const Column>(std::forward<Args>(args)...);
}

}  // namespace trazzo::data
