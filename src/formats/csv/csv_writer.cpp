#include "formats/csv/csv_writer.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/paths.hpp"

namespace trazzo::formats::csv {
namespace {

void append_name(std::string& out, const std::string& name) {
  if (name.find_first_of(",\"\r\n") == std::string::npos) {
    out += name;
    return;
  }
  out += '"';
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

template <class T>
void append_number(std::string& out, T value) {
  if (std::isnan(value)) return;
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

std::size_t length(const CsvColumn& column) {
  return std::visit([](const auto& values) { return values.size(); }, column.values);
}

}  // namespace

std::string write_csv(const std::vector<CsvColumn>& columns) {
  const std::size_t rows = columns.empty() ? 0 : length(columns.front());
  for (const auto& column : columns)
    if (length(column) != rows)
      throw std::invalid_argument("columns of different lengths: " + column.name);
  std::string out;
  out.reserve(rows * columns.size() * 12 + 64);
  for (std::size_t c = 0; c < columns.size(); ++c) {
    if (c) out += ',';
    append_name(out, columns[c].name);
  }
  out += '\n';
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (c) out += ',';
      std::visit([&](const auto& values) { append_number(out, values[r]); }, columns[c].values);
    }
    out += '\n';
  }
  return out;
}

void write_csv_file(const std::filesystem::path& path, const std::vector<CsvColumn>& columns) {
  core::write_file_atomically(path, write_csv(columns));
}

}  // namespace trazzo::formats::csv
