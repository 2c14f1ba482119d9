#pragma once
// Writes numeric and date-time columns as a comma-separated file: a header line of names, then
// one line per row. Missing values (NaN, no time) are written as empty cells; numbers in their
// shortest form that reads back to the same value.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace trazzo::formats::csv {

// Date-times as microseconds since 1970-01-01 00:00, with no zone, written as ISO 8601 text
// ("2026-03-15 09:30:00.0005") with as many digits of the second as the column needs: the same
// for every row, none when every time falls on a whole second.
using Microseconds = std::span<const std::optional<std::int64_t>>;

struct CsvColumn {
  std::string name;
  std::variant<std::span<const double>, std::span<const float>, Microseconds> values;
};

// Throws std::invalid_argument on columns of different lengths.
std::string write_csv(const std::vector<CsvColumn>& columns);
// Writes to a temporary file beside `path` and renames it over `path`.
void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns);

}  // namespace trazzo::formats::csv
