#pragma once

// Reads flat Parquet files into plain columns.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/column.hpp"
#include "formats/parquet/column.hpp"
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

class ParquetFile {
 public:
  // Maps the file into memory and reads its footer. Raises ParquetError.
  static ParquetFile open(const std::filesystem::path& path);
  // Reads from bytes held in memory; the file keeps them alive.
  static ParquetFile from_bytes(std::vector<uint8_t> bytes);

  const FileMetaData& metadata() const { return *metadata_; }
  // The flat columns, which are the ones read.
  const std::vector<ColumnInfo>& columns() const { return columns_; }
  // Names of the nested top-level columns (lists, structs, maps, repeated fields), which are
  // not read.
  const std::vector<std::string>& skipped_columns() const { return skipped_columns_; }
  // The flat column of that name (the first, should names repeat), or null.
  const ColumnInfo* find_column(const std::string& name) const;
  int64_t num_rows() const { return metadata_->num_rows; }
  size_t num_row_groups() const { return metadata_->row_groups.size(); }
  int64_t row_group_rows(size_t row_group) const {
    return metadata_->row_groups.at(row_group).num_rows;
  }
  ColumnStatistics statistics(size_t row_group, size_t column) const;

  // Reads the chosen columns and rows. Raises ParquetError on a broken file, an unknown
  // column name or a lack of memory. A read of a mapped file checks each page of the column
  // chunks it takes against the file as recorded (record_content, else as first read), once
  // it has read them: a file rewritten in place since is refused, saying so.
  Table read(const ReadOptions& options = {}) const;
  // Takes every page of a mapped file into the check of its content as the file is now, so
  // that each later read of it is checked wherever it lands. A file read on demand records it
  // once, when opened; one read whole at once need not.
  void record_content() const;

 private:
  struct Source;
  explicit ParquetFile(std::shared_ptr<const Source> source);
  Table read_checked(const ReadOptions& options) const;

  std::shared_ptr<const Source> source_;
  std::shared_ptr<const FileMetaData> metadata_;
  // Durations that Arrow writers record only in their own schema get their unit.
  void mark_arrow_durations();

  std::vector<ColumnInfo> columns_;
  std::unordered_map<std::string, size_t> column_index_;
  std::vector<std::string> skipped_columns_;
};

}  // namespace trazzo::formats::parquet
