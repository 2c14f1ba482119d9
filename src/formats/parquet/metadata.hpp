#pragma once

// The Parquet footer and page headers, decoded from and encoded to the Thrift compact
// protocol. Only the fields this program reads or writes are kept; others are skipped.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/parquet/types.hpp"

namespace trazzo::formats::parquet {

enum class Repetition : int32_t { Required = 0, Optional = 1, Repeated = 2 };

enum class PageType : int32_t { DataPage = 0, IndexPage = 1, DictionaryPage = 2, DataPageV2 = 3 };

struct Statistics {
  std::optional<std::string> max;  // legacy, signed order
  std::optional<std::string> min;  // legacy, signed order
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<std::string> max_value;
  std::optional<std::string> min_value;
};

struct SchemaElement {
  std::optional<PhysicalType> type;
  int32_t type_length = 0;
  std::optional<Repetition> repetition;
  std::string name;
  int32_t num_children = 0;
  ConvertedType converted_type = ConvertedType::None;
  int32_t scale = 0;
  int32_t precision = 0;
  std::optional<LogicalType> logical_type;
};

struct KeyValue {
  std::string key;
  std::optional<std::string> value;
};

// How many pages of one type a column chunk holds in one encoding.
struct PageEncodingStats {
  PageType page_type = PageType::DataPage;
  Encoding encoding = Encoding::Plain;
  int32_t count = 0;
};

struct ColumnMetaData {
  PhysicalType type = PhysicalType::Boolean;
  std::vector<Encoding> encodings;
  std::vector<std::string> path_in_schema;
  Codec codec = Codec::Uncompressed;
  int64_t num_values = 0;
  int64_t total_uncompressed_size = 0;
  int64_t total_compressed_size = 0;
  int64_t data_page_offset = 0;
  std::optional<int64_t> dictionary_page_offset;
  std::optional<Statistics> statistics{};
  std::optional<std::vector<PageEncodingStats>> encoding_stats;
};

struct ColumnChunk {
  std::optional<std::string> file_path;
  int64_t file_offset = 0;
  std::optional<ColumnMetaData> meta_data;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t total_byte_size = 0;
  int64_t num_rows = 0;
};

struct FileMetaData {
  int32_t version = 1;
  std::vector<SchemaElement> schema;
  int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  std::vector<KeyValue> key_value_metadata;
  std::optional<std::string> created_by;
  // The footer of an encrypted file written in plain text (it names its encryption algorithm):
  // its columns are encrypted.
  bool encrypted = false;
};

struct DataPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
  Encoding definition_level_encoding = Encoding::Rle;
  Encoding repetition_level_encoding = Encoding::Rle;
  std::optional<Statistics> statistics{};
};

struct DictionaryPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::Plain;
};

struct DataPageHeaderV2 {
  int32_t num_values = 0;
  int32_t num_nulls = 0;
  int32_t num_rows = 0;
  Encoding encoding = Encoding::Plain;
  int32_t definition_levels_byte_length = 0;
  int32_t repetition_levels_byte_length = 0;
  bool is_compressed = true;
  std::optional<Statistics> statistics{};
};

struct PageHeader {
  PageType type = PageType::DataPage;
  int32_t uncompressed_page_size = 0;
  int32_t compressed_page_size = 0;
  std::optional<DataPageHeader> data_page;
  std::optional<DictionaryPageHeader> dictionary_page;
  std::optional<DataPageHeaderV2> data_page_v2;
};

// Decoding raises ParquetError on malformed input.
FileMetaData decode_file_metadata(std::span<const uint8_t> bytes);
// Decodes one page header at the start of `bytes` and sets `header_size` to its length.
PageHeader decode_page_header(std::span<const uint8_t> bytes, size_t& header_size);

void encode_file_metadata(const FileMetaData& metadata, std::vector<uint8_t>& out);
void encode_page_header(const PageHeader& header, std::vector<uint8_t>& out);

}  // namespace trazzo::formats::parquet
