#pragma once

// What a read shares with its plan and its page decoding, below the reader: the file's leaf
// columns, their chunks' statistics and the options of a read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/column.hpp"
#include "formats/parquet/metadata.hpp"

namespace trazzo::formats::parquet {

// One leaf column of the file's schema.
struct ColumnInfo {
  std::string name;
  PhysicalType physical_type = PhysicalType::Double;
  LogicalType logical_type{};  // Timestamp(nanos) for INT96
  int32_t type_length = 0;
  bool nullable = false;
  size_t chunk = 0;  // its column chunk's position in each row group
};

// Statistics of one column chunk as the file states them. `min` and `max` are in the
// plain encoding of the physical type; they are absent when the file gives none that can
// be trusted.
struct ColumnStatistics {
  std::optional<int64_t> null_count;
  std::optional<std::string> min;
  std::optional<std::string> max;

  // The bounds read as numbers, for the numeric physical types.
  std::optional<double> min_as_double(PhysicalType type) const;
  std::optional<double> max_as_double(PhysicalType type) const;
};

struct ReadOptions {
  // Columns to read, by name, in the order wanted; empty reads every column.
  std::vector<std::string> columns;
  // Row groups to read, in the order wanted (all when empty); the others are skipped, for
  // instance those whose statistics show they hold nothing of interest.
  std::vector<size_t> row_groups;
  // Reads only the first `limit` rows (all when absent); row groups past them are skipped.
  std::optional<int64_t> limit;
  // Keeps every n-th row (rows 0, n, 2n, ...) of those read.
  int64_t every_nth = 1;
  // Parallel to the columns read: true where a DOUBLE column is to be delivered as FLOAT, each
  // value rounded to the nearest float as a cast would, without holding the doubles. Its
  // storage is then that of a FLOAT column.
  std::vector<bool> doubles_as_floats;
  // Parallel to the columns read: where set, a column of instants (timestamps, dates, INT96) is
  // delivered as DOUBLE seconds since that instant, each value as data::seconds_between gives
  // it, without holding the instants.
  std::vector<std::optional<data::Instant>> instants_as_seconds;
  // Parallel to the columns read: true where a text column is delivered as codes (Column::codes)
  // of its dictionary's texts, with the values of pages not dictionary-encoded after them, so
  // that a text that repeats is neither copied nor read again row by row.
  std::vector<bool> texts_as_codes;
  // Threads decoding column chunks; 0 uses every core.
  unsigned threads = 0;
  // Bound on the memory that the values of one read may take; 0 allows the larger of
  // 1 GiB and 64 times the file size. Protects against files whose row counts are lies.
  uint64_t memory_limit = 0;
};

}  // namespace trazzo::formats::parquet
