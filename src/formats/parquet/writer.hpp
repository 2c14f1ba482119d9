#pragma once

// Writes plain columns as a flat Parquet file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/parquet/column.hpp"
#include "formats/parquet/metadata.hpp"

namespace trazzo::formats::parquet {

struct WriteOptions {
  Codec codec = Codec::Zstd;         // Uncompressed, Snappy, Gzip, Zstd or Lz4Raw
  int compression_level = 0;         // 0: the codec's default
  int64_t row_group_rows = 1 << 18;  // several groups let readers work in parallel
  size_t page_bytes = 1 << 20;       // target size of a data page before compression
  bool statistics = true;            // min, max and null count of every column chunk
  bool dictionary = false;           // dictionary-encode every column
  bool data_page_v2 = false;
  std::vector<KeyValue> key_value_metadata;
};

// The writer takes the physical type from the storage of `data`;
// `logical_type` may mark INT64 as a timestamp, INT32 as a date, byte arrays as strings and
// 12-byte values (stored as INT96's) as an INTERVAL, written as FIXED_LEN_BYTE_ARRAY(12).
// A column with a validity mask is written as nullable. Raises ParquetError on columns of
// different lengths or an unsupported option.
std::vector<uint8_t> write_parquet(const Table& table, const WriteOptions& options = {});

// Writes to a temporary file beside `path` and renames it over `path`.
void write_parquet_file(const std::filesystem::path& path, const Table& table,
                        const WriteOptions& options = {});

}  // namespace trazzo::formats::parquet
