#pragma once
// Writes numeric columns as a comma-separated file: a header line of names, then one line
// per row. Missing values (NaN) are written as empty cells; numbers in their shortest form
// that reads back to the same value.

#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace trazzo::formats::csv {

struct CsvColumn {
  std::string name;
  std::variant<std::span<const double>, std::span<const float>> values;
};

// Throws std::invalid_argument on columns of different lengths.
std::string write_csv(const std::vector<CsvColumn>& columns);
// Writes to a temporary file beside `path` and renames it over `path`.
void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns);

}  // namespace trazzo::formats::csv
