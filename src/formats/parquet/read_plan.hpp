#pragma once

// What a read takes from a file: its columns, row groups and rows, the column chunks that hold
// them and how each column is delivered, all checked before any of it is read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/column.hpp"
#include "formats/parquet/column.hpp"
#include "formats/parquet/read_types.hpp"

namespace trazzo::formats::parquet {

// Calls `visit` with a value of the type in which a column of `type` is stored.
template <class Visit>
void with_storage_type(PhysicalType type, Visit&& visit) {
  switch (type) {
    case PhysicalType::Boolean:
      visit(uint8_t{});
      return;
    case PhysicalType::Int32:
      visit(int32_t{});
      return;
    case PhysicalType::Int64:
      visit(int64_t{});
      return;
    case PhysicalType::Int96:
      visit(Int96{});
      return;
    case PhysicalType::Float:
      visit(float{});
      return;
    case PhysicalType::Double:
      visit(double{});
      return;
    case PhysicalType::ByteArray:
    case PhysicalType::FixedLenByteArray:
      visit(std::string_view{});
      return;
  }
}

// Bytes that one value takes in memory, for the memory bound of a read.
size_t memory_width(PhysicalType type);

struct RowSelection {
  int64_t rows = 0;  // rows read, counted over the chosen row groups one after the other
  int64_t step = 1;  // every n-th row
  int64_t output_rows() const { return rows == 0 ? 0 : (rows - 1) / step + 1; }
};

// One column chunk that holds a selected row.
struct ChunkTask {
  size_t row_group;
  size_t column;  // index into ReadPlan::selected
  int64_t first_row;
};

struct ReadPlan {
  std::vector<size_t> selected;  // the file's flat columns read, in the order delivered
  RowSelection selection;
  size_t output_rows = 0;
  uint64_t memory_limit = 0;
  std::vector<ChunkTask> tasks;  // row group by row group, each group's columns in order
  unsigned threads = 1;
  // Parallel to `selected`: how each column is delivered (ReadOptions).
  std::vector<bool> narrowed, as_codes;
  std::vector<std::optional<data::Instant>> as_seconds;
};

// The plan of a read of `options` from a file of `file_size` bytes. Raises ParquetError on
// options the file cannot meet or rows that need more memory than allowed.
ReadPlan plan_read(const FileMetaData& metadata, const std::vector<ColumnInfo>& columns,
                   const std::unordered_map<std::string, size_t>& column_index, uint64_t file_size,
                   const ReadOptions& options);

// The table that `plan` delivers: its rows counted, its columns named and typed as delivered,
// and no values yet.
Table planned_table(const ReadPlan& plan, const std::vector<ColumnInfo>& columns);

}  // namespace trazzo::formats::parquet
