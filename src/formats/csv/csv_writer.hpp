#pragma once
// Writes numeric and time columns as a comma-separated file: a header line of names, then one
// line per row. Missing values (NaN, no time) are written as empty cells; numbers in their
// shortest form that reads back to the same value.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace trazzo::formats::csv {

// Times as whole microseconds, or nanoseconds, since 1970-01-01 00:00 (since midnight for
// times of day; long for durations), written as ISO 8601 text:
//   a date-time with no zone  2026-03-15 09:30:00.0005
//   one in UTC, its offset    2026-03-15 09:30:00.0005+00:00
//   a date                    2026-03-15
//   a time of day             09:30:00.0005
//   one in UTC, its offset    09:30:00.0005+00:00
//   a duration                28:59:00.5 (hours, minutes, seconds; -0:00:01 below zero)
// with as many digits of the second as the column needs, the same for every row, none when
// every time falls on a whole second.
struct Times {
  enum class Form { DateTime, ZonedDateTime, Date, TimeOfDay, ZonedTimeOfDay, Duration };
  std::span<const std::int64_t> counts;
  std::span<const std::uint8_t> validity;  // 0 for a row without a time; empty: every row has one
  Form form = Form::DateTime;
  bool nanoseconds = false;  // the counts' unit; microseconds otherwise

  std::size_t size() const { return counts.size(); }
  bool has(std::size_t row) const { return validity.empty() || validity[row] != 0; }
  bool of_day() const { return form == Form::TimeOfDay || form == Form::ZonedTimeOfDay; }
  bool zoned() const { return form == Form::ZonedDateTime || form == Form::ZonedTimeOfDay; }
  int digits() const { return nanoseconds ? 9 : 6; }
  std::int64_t per_second() const { return nanoseconds ? 1'000'000'000 : 1'000'000; }
};

struct CsvColumn {
  std::string name;
  std::variant<std::span<const double>, std::span<const float>, Times> values;
};

// Throws std::invalid_argument on columns of different lengths.
std::string write_csv(const std::vector<CsvColumn>& columns);
// Writes to a temporary file beside `path` and renames it over `path`.
void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns);

}  // namespace trazzo::formats::csv
