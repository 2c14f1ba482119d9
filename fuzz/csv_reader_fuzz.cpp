// libFuzzer target: any bytes through the CSV reader, every mode; no crash, consistent shapes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include <tbb/global_control.h>

#include "formats/csv/csv_file.hpp"
#include "formats/csv/separator_line.hpp"

using namespace trazzo::formats::csv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

std::size_t value_count(const CellValues& values) {
  return std::visit([](const auto& v) { return v.size(); }, values);
}

void read_and_check(const CsvFile& file, ReadRequest request) {
  try {
    const ReadResult result = file.read(request);
    for (const ColumnData& column : result.columns) {
      check(value_count(column.values) == result.report.rows);
      check(column.validity.empty() || column.validity.size() == result.report.rows);
    }
  } catch (const CsvError&) {
    check(request.mode == ParseMode::Strict);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One worker: inputs are small, and thread hand-offs would only slow the search.
  static tbb::global_control one_thread(tbb::global_control::max_allowed_parallelism, 1);
  if (size < 2) return 0;
  const std::uint8_t flags = data[0];
  const std::uint8_t stride = static_cast<std::uint8_t>(data[1] % 5 + 1);
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  declared_separator(bytes);
  apparent_separator(bytes);

  OpenOptions options;
  if (flags & 1) options.separator = (flags & 2) ? ';' : '\t';
  options.has_header = (flags & 4) == 0;
  try {
    const CsvFile file = CsvFile::from_bytes(bytes, options);
    ReadRequest request;
    for (std::size_t i = 0; i < file.column_names().size() && i < 64; ++i) {
      request.columns.push_back({i, static_cast<CellType>((i + flags / 8) % 3)});
    }
    request.mode = (flags & 8) ? ParseMode::Lenient : ParseMode::Strict;
    if (request.mode == ParseMode::Lenient && !request.columns.empty())
      request.drop_rows_with_bad = 0;
    read_and_check(file, request);  // first rows without the index
    request.rows.count = 3;
    read_and_check(file, request);
    request.rows = {1, std::nullopt, stride};  // through the index
    read_and_check(file, request);
    check(file.row_count() == file.row_offsets().size());
  } catch (const CsvError&) {
  }
  return 0;
}
