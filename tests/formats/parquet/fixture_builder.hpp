#pragma once

// Builds one-column Parquet files page by page, for fixtures that our writer does not
// produce (legacy encodings, INT96, hand-picked bytes) and for broken files.

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/metadata.hpp"

namespace trazzo::formats::parquet::fixtures {

inline std::vector<uint8_t> bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

template <class T>
requires std::is_arithmetic_v<T>
void append(std::vector<uint8_t>& out, const T& value) {
  const auto* p = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof(T));
}

inline void append(std::vector<uint8_t>& out, std::span<const uint8_t> more) {
  out.insert(out.end(), more.begin(), more.end());
}

inline void append_le32_prefixed(std::vector<uint8_t>& out, std::span<const uint8_t> more) {
  append(out, static_cast<uint32_t>(more.size()));
  append(out, more);
}

struct Page {
  PageHeader header;
  std::vector<uint8_t> body;  // as stored (compressed when the codec compresses)
};

inline Page dictionary_page(int32_t count, std::vector<uint8_t> body,
                            Encoding encoding = Encoding::PlainDictionary) {
  Page page;
  page.header.type = PageType::DictionaryPage;
  page.header.dictionary_page = DictionaryPageHeader{.num_values = count, .encoding = encoding};
  page.header.uncompressed_page_size = static_cast<int32_t>(body.size());
  page.body = std::move(body);
  return page;
}

inline Page data_page(int32_t count, Encoding encoding, std::vector<uint8_t> body,
                      Encoding levels = Encoding::Rle) {
  Page page;
  page.header.type = PageType::DataPage;
  page.header.data_page = DataPageHeader{};
  page.header.data_page->num_values = count;
  page.header.data_page->encoding = encoding;
  page.header.data_page->definition_level_encoding = levels;
  page.header.uncompressed_page_size = static_cast<int32_t>(body.size());
  page.body = std::move(body);
  return page;
}

// A data page v2: the repetition and definition levels (hybrid, without length prefixes),
// then the values, compressed with `codec` unless there are none.
inline Page data_page_v2(int32_t count, Encoding encoding, const std::vector<uint8_t>& repetition,
                         const std::vector<uint8_t>& definition, const std::vector<uint8_t>& values,
                         Codec codec = Codec::Uncompressed) {
  Page page;
  page.header.type = PageType::DataPageV2;
  DataPageHeaderV2& v2 = page.header.data_page_v2.emplace();
  v2.num_values = count;
  v2.num_rows = count;
  v2.encoding = encoding;
  v2.repetition_levels_byte_length = static_cast<int32_t>(repetition.size());
  v2.definition_levels_byte_length = static_cast<int32_t>(definition.size());
  v2.is_compressed = codec != Codec::Uncompressed;
  page.header.uncompressed_page_size =
      static_cast<int32_t>(repetition.size() + definition.size() + values.size());
  page.body = repetition;
  append(page.body, definition);
  if (codec == Codec::Uncompressed)
    append(page.body, values);
  else if (!values.empty())
    compress(codec, values, page.body);
  return page;
}

struct Fixture {
  // Schema elements of one nested column placed before `column`, and how many leaves (column
  // chunks, written without pages) it has.
  std::vector<SchemaElement> nested_before;
  int nested_leaves = 0;
  SchemaElement column;
  bool nested_only = false;  // `column` and its pages left out
  Codec codec = Codec::Uncompressed;
  std::vector<Page> pages;
  int64_t rows = 0;
  std::optional<int64_t> file_rows;  // the footer's row count, where it differs from `rows`
  std::optional<std::vector<PageEncodingStats>> encoding_stats;  // the chunk's, as claimed

  std::vector<uint8_t> build() const {
    std::vector<uint8_t> out = bytes({'P', 'A', 'R', '1'});
    ColumnChunk chunk;
    ColumnMetaData& meta = chunk.meta_data.emplace();
    meta.type = column.type.value_or(PhysicalType::Int32);
    meta.path_in_schema = {column.name};
    meta.codec = codec;
    meta.num_values = rows;
    meta.encodings = {Encoding::Plain, Encoding::Rle};
    meta.encoding_stats = encoding_stats;
    chunk.file_offset = static_cast<int64_t>(out.size());
    meta.data_page_offset = static_cast<int64_t>(out.size());
    for (const Page& page : pages) {
      if (page.header.type == PageType::DictionaryPage) {
        meta.dictionary_page_offset = static_cast<int64_t>(out.size());
      } else if (meta.data_page_offset <= meta.dictionary_page_offset.value_or(-1)) {
        meta.data_page_offset = static_cast<int64_t>(out.size());
      }
      PageHeader header = page.header;
      header.compressed_page_size = static_cast<int32_t>(page.body.size());
      const size_t start = out.size();
      encode_page_header(header, out);
      append(out, page.body);
      meta.total_compressed_size += static_cast<int64_t>(out.size() - start);
      meta.total_uncompressed_size += static_cast<int64_t>(out.size() - start);
    }
    FileMetaData file;
    file.num_rows = file_rows.value_or(rows);
    SchemaElement root;
    root.name = "schema";
    root.num_children = (nested_before.empty() ? 0 : 1) + (nested_only ? 0 : 1);
    file.schema = {root};
    file.schema.insert(file.schema.end(), nested_before.begin(), nested_before.end());
    if (!nested_only) file.schema.push_back(column);
    RowGroup& group = file.row_groups.emplace_back();
    group.num_rows = rows;
    for (int i = 0; i < nested_leaves; ++i) group.columns.emplace_back().meta_data.emplace();
    if (!nested_only) group.columns.push_back(chunk);
    std::vector<uint8_t> footer;
    encode_file_metadata(file, footer);
    append(out, footer);
    append(out, static_cast<uint32_t>(footer.size()));
    append(out, bytes({'P', 'A', 'R', '1'}));
    return out;
  }
};

inline SchemaElement leaf(const std::string& name, PhysicalType type,
                          Repetition repetition = Repetition::Optional) {
  SchemaElement e;
  e.name = name;
  e.type = type;
  e.repetition = repetition;
  return e;
}

}  // namespace trazzo::formats::parquet::fixtures
