#pragma once

// Reads flat Parquet files into plain columns.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/column.hpp"
#include "formats/parquet/column.hpp"
#include "formats/parquet/metadata.hpp"
#include "formats/parquet/read_types.hpp"

namespace trazzo::formats::parquet {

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
  // Whether `wanted` holds for one of the distinct texts of the named column, those of each
  // row group read from its chunk's dictionary page alone where the chunk codes every value in
  // its dictionary, no data page decoded. Until one is found, the row groups whose chunk stores
  // values otherwise (a writer that went on plain once its dictionary grew too large, or kept
  // none), or whose column holds no byte arrays, are put in `uncoded`, for their texts to be
  // read. `wanted` may be called on several threads at once. Raises as read. Given `holding`,
  // every row group is looked at, and those whose dictionary holds a wanted text are put there,
  // in order.
  bool find_in_dictionaries(const std::string& column,
                            const std::function<bool(std::string_view)>& wanted,
                            std::vector<size_t>& uncoded,
                            std::vector<size_t>* holding = nullptr) const;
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
  // Durations that Arrow writers record only in their own schema, and seconds marked as
  // durations or times of day (seconds_marks.hpp), get their kind and unit.
  void mark_seconds();

  std::vector<ColumnInfo> columns_;
  std::unordered_map<std::string, size_t> column_index_;
  std::vector<std::string> skipped_columns_;
};

}  // namespace trazzo::formats::parquet
