// libFuzzer target for the Parquet reader and the conversion of its columns: any bytes must
// either read or raise ParquetError.
// Built and run by scripts/fuzz (target parquet_reader); seeds in fuzz/corpus/parquet_reader
// are small files of every variant our writer makes and of the peers of the tests.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/parquet/error.hpp"
#include "formats/parquet/reader.hpp"
#include "formats/parquet/values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trazzo::formats::parquet;
  try {
    const ParquetFile file = ParquetFile::from_bytes(std::vector<uint8_t>(data, data + size));
    ReadOptions options;
    options.threads = 1;
    options.memory_limit = 64 << 20;
    // Every column as the program takes it: numbers, instants or text.
    Table table = file.read(options);
    for (Column& column : table.columns) {
      const ValueKind kind = value_kind(column.physical_type, column.logical_type);
      if (kind == ValueKind::Number) take_numbers(std::move(column));
      if (kind == ValueKind::Instant) take_instants(std::move(column));
    }
    options.limit = 3;
    options.every_nth = 2;
    if (file.num_row_groups() > 1) options.row_groups = {file.num_row_groups() - 1, 0};
    file.read(options);
    for (size_t g = 0; g < file.num_row_groups(); ++g) {
      for (size_t c = 0; c < file.columns().size(); ++c) file.statistics(g, c);
    }
  } catch (const ParquetError&) {
  }
  return 0;
}
