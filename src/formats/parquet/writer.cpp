#include "formats/parquet/writer.hpp"

#include "core/paths.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <unordered_map>

#include "formats/parquet/compression.hpp"
#include "formats/parquet/encoding.hpp"
#include "formats/parquet/error.hpp"
#include "platform/background.hpp"

namespace trazzo::formats::parquet {

namespace {

template <class T>
constexpr PhysicalType physical_type_of() {
  if constexpr (std::is_same_v<T, uint8_t>) return PhysicalType::Boolean;
  if constexpr (std::is_same_v<T, int32_t>) return PhysicalType::Int32;
  if constexpr (std::is_same_v<T, int64_t>) return PhysicalType::Int64;
  if constexpr (std::is_same_v<T, float>) return PhysicalType::Float;
  if constexpr (std::is_same_v<T, double>) return PhysicalType::Double;
  if constexpr (std::is_same_v<T, Int96>) return PhysicalType::Int96;
  return PhysicalType::ByteArray;
}

PhysicalType physical_type_of(const ColumnData& data) {
  return std::visit(
      [](const auto& v) {
        return physical_type_of<typename std::decay_t<decltype(v)>::value_type>();
      },
      data);
}

// An INTERVAL's 12 bytes are stored as INT96's are, and written as FIXED_LEN_BYTE_ARRAY(12).
PhysicalType physical_type_of(const Column& column) {
  if (column.logical_type.kind == LogicalType::Kind::Interval)
    return PhysicalType::FixedLenByteArray;
  return physical_type_of(column.data);
}

ConvertedType converted_type_of(const LogicalType& t) {
  using Kind = LogicalType::Kind;
  switch (t.kind) {
    case Kind::String:
      return ConvertedType::Utf8;
    case Kind::Date:
      return ConvertedType::Date;
    case Kind::Timestamp:
      if (!t.adjusted_to_utc) return ConvertedType::None;  // the old annotation means UTC
      return t.unit == TimeUnit::Millis   ? ConvertedType::TimestampMillis
             : t.unit == TimeUnit::Micros ? ConvertedType::TimestampMicros
                                          : ConvertedType::None;
    case Kind::Time:
      if (!t.adjusted_to_utc) return ConvertedType::None;
      return t.unit == TimeUnit::Millis   ? ConvertedType::TimeMillis
             : t.unit == TimeUnit::Micros ? ConvertedType::TimeMicros
                                          : ConvertedType::None;
    case Kind::Interval:
      return ConvertedType::Interval;
    default:
      return ConvertedType::None;
  }
}

void check_logical_type(const Column& column) {
  using Kind = LogicalType::Kind;
  const Kind kind = column.logical_type.kind;
  const PhysicalType type = physical_type_of(column.data);
  const bool fits =
      kind == Kind::None || (kind == Kind::String && type == PhysicalType::ByteArray) ||
      (kind == Kind::Interval && type == PhysicalType::Int96) ||
      (kind == Kind::Timestamp && type == PhysicalType::Int64) ||
      (kind == Kind::Date && type == PhysicalType::Int32) ||
      (kind == Kind::Time &&
       (type == PhysicalType::Int64 ||
        (type == PhysicalType::Int32 && column.logical_type.unit == TimeUnit::Millis)));
  if (!fits) throw ParquetError("cannot write the logical type of column '" + column.name + "'");
}

std::string bytes_of(const auto& value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Accumulates min, max and null count of a column chunk.
template <class T>
struct StatisticsBuilder {
  std::optional<T> min;
  std::optional<T> max;
  int64_t null_count = 0;

  void add(const T& value) {
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) return;
    }
    if (!min || value < *min) min = value;
    if (!max || *max < value) max = value;
  }

  Statistics build() const {
    Statistics s;
    s.null_count = null_count;
    if (!min) return s;
    T low = *min;
    T high = *max;
    if constexpr (std::is_floating_point_v<T>) {
      // Zeros compare equal whatever their sign; the bounds must include both.
      if (low == 0) low = -T{0};
      if (high == 0) high = T{0};
    }
    if constexpr (std::is_same_v<T, std::string_view>) {
      s.min_value = std::string(low);
      s.max_value = std::string(high);
    } else {
      s.min_value = bytes_of(low);
      s.max_value = bytes_of(high);
      // The legacy fields use the same (signed) order for numbers.
      s.min = s.min_value;
      s.max = s.max_value;
    }
    return s;
  }
};

// Plain encoding of one value.
template <class T>
void append_plain(const T& value, std::vector<uint8_t>& out) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    const auto length = static_cast<uint32_t>(value.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&length);
    out.insert(out.end(), p, p + 4);
    out.insert(out.end(), value.begin(), value.end());
  } else {
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
  }
}

template <class T>
void append_plain_values(std::span<const T> values, std::vector<uint8_t>& out) {
  if constexpr (std::is_same_v<T, uint8_t>) {
    // Booleans: one bit each, least significant first.
    const size_t start = out.size();
    out.resize(start + (values.size() + 7) / 8, 0);
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i]) out[start + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
  } else if constexpr (std::is_same_v<T, std::string_view>) {
    for (const T& v : values) append_plain(v, out);
  } else {
    const auto* p = reinterpret_cast<const uint8_t*>(values.data());
    out.insert(out.end(), p, p + values.size_bytes());
  }
}

// Gives the values of a column as T, with byte arrays as views.
template <class Storage>
struct ValueAccess;

template <class T>
struct ValueAccess<std::vector<T>> {
  using type = T;
  static T at(const std::vector<T>& v, size_t i) { return v[i]; }
};

template <>
struct ValueAccess<Strings> {
  using type = std::string_view;
  static std::string_view at(const Strings& v, size_t i) { return v[i]; }
};

// Hash key of a value for the dictionary: its bytes, so that every NaN and both zeros
// stay distinct.
template <class T>
auto dictionary_key(const T& value) {
  if constexpr (std::is_same_v<T, std::string_view>) {
    return value;
  } else if constexpr (std::is_same_v<T, Int96>) {
    return std::string_view(reinterpret_cast<const char*>(value.data()), value.size());
  } else {
    uint64_t key = 0;
    std::memcpy(&key, &value, sizeof(T));
    return key;
  }
}

// Encodes one column chunk into a buffer of its own; offsets in the chunk's metadata count
// from the start of that buffer.
class ChunkWriter {
 public:
  explicit ChunkWriter(const WriteOptions& options) : options_(options) {}

  ColumnChunk write(const Column& column, size_t begin, size_t end) {
    out_.clear();
    return std::visit([&](const auto& values) { return write_chunk(column, values, begin, end); },
                      column.data);
  }
  const std::vector<uint8_t>& bytes() const { return out_; }

 private:
  // Writes one page (header and body) and adds its sizes to the chunk's totals.
  void write_page(PageHeader header, std::span<const uint8_t> levels,
                  std::span<const uint8_t> values, ColumnMetaData& meta) {
    compressed_.clear();
    if (header.type == PageType::DataPageV2) {
      compressed_.insert(compressed_.end(), levels.begin(), levels.end());
      compress(options_.codec, values, compressed_, options_.compression_level);
    } else if (levels.empty()) {
      compress(options_.codec, values, compressed_, options_.compression_level);
    } else {
      page_.assign(levels.begin(), levels.end());
      page_.insert(page_.end(), values.begin(), values.end());
      compress(options_.codec, page_, compressed_, options_.compression_level);
    }
    header.uncompressed_page_size = static_cast<int32_t>(levels.size() + values.size());
    header.compressed_page_size = static_cast<int32_t>(compressed_.size());
    if (levels.size() + values.size() > INT32_MAX || compressed_.size() > INT32_MAX) {
      throw ParquetError("page too large");
    }
    const size_t header_start = out_.size();
    encode_page_header(header, out_);
    const auto header_size = static_cast<int64_t>(out_.size() - header_start);
    out_.insert(out_.end(), compressed_.begin(), compressed_.end());
    meta.total_uncompressed_size += header_size + header.uncompressed_page_size;
    meta.total_compressed_size += header_size + header.compressed_page_size;
  }

  template <class Storage>
  ColumnChunk write_chunk(const Column& column, const Storage& storage, size_t begin, size_t end) {
    using Access = ValueAccess<Storage>;
    using T = typename Access::type;
    const bool nullable = !column.validity.empty();
    ColumnChunk chunk;
    ColumnMetaData& meta = chunk.meta_data.emplace();
    meta.type = physical_type_of(column);
    meta.path_in_schema = {column.name};
    meta.codec = options_.codec;
    meta.num_values = static_cast<int64_t>(end - begin);
    chunk.file_offset = static_cast<int64_t>(out_.size());

    // The non-null values of the chunk: the stored ones themselves where they can be.
    std::vector<T> gathered;
    std::span<const T> present;
    if constexpr (std::is_same_v<Storage, std::vector<T>>) {
      if (!nullable) present = std::span<const T>(storage).subspan(begin, end - begin);
    }
    if (present.size() != end - begin) {
      gathered.reserve(end - begin);
      for (size_t i = begin; i < end; ++i) {
        if (!nullable || column.validity[i] != 0) gathered.push_back(Access::at(storage, i));
      }
      present = gathered;
    }
    // INT96 and INTERVAL have no defined order, so no bounds.
    if (options_.statistics && !std::is_same_v<T, Int96>) {
      StatisticsBuilder<T> stats;
      stats.null_count = static_cast<int64_t>(end - begin - present.size());
      for (const T& v : present) stats.add(v);
      meta.statistics = stats.build();
    }

    // Dictionary: distinct values in order of appearance, and each value's index.
    std::vector<T> dictionary;
    std::vector<uint32_t> indices;
    if (options_.dictionary) {
      std::unordered_map<decltype(dictionary_key(T{})), uint32_t> index_of;
      indices.reserve(present.size());
      for (const T& v : present) {
        const auto [it, inserted] =
            index_of.try_emplace(dictionary_key(v), static_cast<uint32_t>(dictionary.size()));
        if (inserted) dictionary.push_back(v);
        indices.push_back(it->second);
      }
      meta.dictionary_page_offset = static_cast<int64_t>(out_.size());
      std::vector<uint8_t> values;
      append_plain_values<T>(dictionary, values);
      PageHeader header;
      header.type = PageType::DictionaryPage;
      header.dictionary_page = DictionaryPageHeader{
          .num_values = static_cast<int32_t>(dictionary.size()), .encoding = Encoding::Plain};
      write_page(header, {}, values, meta);
    }
    const Encoding encoding = options_.dictionary ? Encoding::RleDictionary : Encoding::Plain;
    meta.encodings = {Encoding::Plain, Encoding::Rle};
    if (options_.dictionary) meta.encodings.push_back(Encoding::RleDictionary);
    meta.data_page_offset = static_cast<int64_t>(out_.size());

    // Pages: rows are cut so that each page's values come near the target size.
    size_t next_present = 0;
    size_t row = begin;
    int32_t data_pages = 0;
    std::vector<uint8_t> levels;
    std::vector<uint8_t> values;
    while (row < end) {
      size_t page_end = row;
      size_t bytes = 0;
      const size_t page_start_present = next_present;
      while (page_end < end && (bytes < options_.page_bytes || page_end == row)) {
        if (!nullable || column.validity[page_end] != 0) {
          if constexpr (std::is_same_v<T, std::string_view>) {
            bytes += 4 + present[next_present].size();
          } else {
            bytes += sizeof(T);
          }
          ++next_present;
        }
        ++page_end;
      }
      const size_t page_rows = page_end - row;
      const size_t page_present = next_present - page_start_present;

      levels.clear();
      if (nullable) {
        const std::span<const uint8_t> defs(column.validity.data() + row, page_rows);
        if (options_.data_page_v2) {
          encode_rle_bit_packed(defs, 1, levels);
        } else {
          std::vector<uint8_t> encoded;
          encode_rle_bit_packed(defs, 1, encoded);
          const auto length = static_cast<uint32_t>(encoded.size());
          const auto* p = reinterpret_cast<const uint8_t*>(&length);
          levels.insert(levels.end(), p, p + 4);
          levels.insert(levels.end(), encoded.begin(), encoded.end());
        }
      }
      values.clear();
      if (options_.dictionary) {
        const int width = bit_width(dictionary.empty() ? 0 : dictionary.size() - 1);
        values.push_back(static_cast<uint8_t>(width));
        encode_rle_bit_packed<uint32_t>({indices.data() + page_start_present, page_present}, width,
                                        values);
      } else {
        append_plain_values<T>({present.data() + page_start_present, page_present}, values);
      }

      PageHeader header;
      if (options_.data_page_v2) {
        header.type = PageType::DataPageV2;
        header.data_page_v2 =
            DataPageHeaderV2{.num_values = static_cast<int32_t>(page_rows),
                             .num_nulls = static_cast<int32_t>(page_rows - page_present),
                             .num_rows = static_cast<int32_t>(page_rows),
                             .encoding = encoding,
                             .definition_levels_byte_length = static_cast<int32_t>(levels.size()),
                             .repetition_levels_byte_length = 0,
                             .is_compressed = options_.codec != Codec::Uncompressed};
      } else {
        header.type = PageType::DataPage;
        header.data_page =
            DataPageHeader{.num_values = static_cast<int32_t>(page_rows), .encoding = encoding};
      }
      write_page(header, levels, values, meta);
      ++data_pages;
      row = page_end;
    }
    // How the pages are encoded, so that a reader knows without looking at them whether the
    // chunk's dictionary codes every value.
    auto& stats = meta.encoding_stats.emplace();
    if (options_.dictionary) stats.push_back({PageType::DictionaryPage, Encoding::Plain, 1});
    stats.push_back(
        {options_.data_page_v2 ? PageType::DataPageV2 : PageType::DataPage, encoding, data_pages});
    return chunk;
  }

  const WriteOptions& options_;
  std::vector<uint8_t> out_;
  std::vector<uint8_t> page_;
  std::vector<uint8_t> compressed_;
};

// Below this many values a second thread costs more than it saves.
constexpr int64_t kValuesPerThread = 1 << 18;

class FileWriter {
 public:
  FileWriter(const Table& table, const WriteOptions& options) : table_(table), options_(options) {}

  std::vector<uint8_t> write() {
    check();
    out_.insert(out_.end(), {'P', 'A', 'R', '1'});
    FileMetaData meta;
    meta.version = options_.data_page_v2 ? 2 : 1;
    meta.num_rows = rows_;
    meta.created_by = "trazzo";
    meta.key_value_metadata = options_.key_value_metadata;
    SchemaElement& root = meta.schema.emplace_back();
    root.name = "schema";
    root.num_children = static_cast<int32_t>(table_.columns.size());
    for (const Column& column : table_.columns) {
      SchemaElement& e = meta.schema.emplace_back();
      e.name = column.name;
      e.type = physical_type_of(column);
      if (e.type == PhysicalType::FixedLenByteArray) e.type_length = 12;
      e.repetition = column.validity.empty() ? Repetition::Required : Repetition::Optional;
      // INTERVAL has only its converted type.
      if (column.logical_type.kind != LogicalType::Kind::None &&
          column.logical_type.kind != LogicalType::Kind::Interval)
        e.logical_type = column.logical_type;
      e.converted_type = converted_type_of(column.logical_type);
    }
    const int64_t group_rows = std::max<int64_t>(1, options_.row_group_rows);
    // The columns of a row group are encoded at once, then laid out in order. They are encoded
    // on the program's normal-priority threads: a save or an export is waited for, and a busy
    // machine would hold each row group up on the one background worker given a column.
    const size_t columns = table_.columns.size();
    std::vector<ChunkWriter> writers(columns, ChunkWriter(options_));
    const bool parallel = rows_ * static_cast<int64_t>(columns) >= kValuesPerThread;
    for (int64_t begin = 0; begin < rows_; begin += group_rows) {
      const int64_t end = std::min(rows_, begin + group_rows);
      RowGroup& group = meta.row_groups.emplace_back();
      group.num_rows = end - begin;
      group.columns.resize(columns);
      const auto encode = [&](size_t c) {
        group.columns[c] = writers[c].write(table_.columns[c], static_cast<size_t>(begin),
                                            static_cast<size_t>(end));
      };
      if (parallel)
        platform::for_each_in_foreground(columns, encode);
      else
        for (size_t c = 0; c < columns; ++c) encode(c);
      for (size_t c = 0; c < columns; ++c) {
        ColumnChunk& chunk = group.columns[c];
        const auto base = static_cast<int64_t>(out_.size());
        chunk.file_offset += base;
        chunk.meta_data->data_page_offset += base;
        if (chunk.meta_data->dictionary_page_offset)
          *chunk.meta_data->dictionary_page_offset += base;
        out_.insert(out_.end(), writers[c].bytes().begin(), writers[c].bytes().end());
        group.total_byte_size += chunk.meta_data->total_uncompressed_size;
      }
    }
    std::vector<uint8_t> footer;
    encode_file_metadata(meta, footer);
    out_.insert(out_.end(), footer.begin(), footer.end());
    const auto footer_size = static_cast<uint32_t>(footer.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&footer_size);
    out_.insert(out_.end(), p, p + 4);
    out_.insert(out_.end(), {'P', 'A', 'R', '1'});
    return std::move(out_);
  }

 private:
  void check() {
    switch (options_.codec) {
      case Codec::Uncompressed:
      case Codec::Snappy:
      case Codec::Gzip:
      case Codec::Zstd:
      case Codec::Lz4Raw:
        break;
      default:
        throw ParquetError(std::string("writing ") + codec_name(options_.codec) +
                           " is not supported");
    }
    rows_ = table_.columns.empty() ? 0 : static_cast<int64_t>(table_.columns.front().size());
    for (const Column& column : table_.columns) {
      if (static_cast<int64_t>(column.size()) != rows_)
        throw ParquetError("columns differ in length");
      if (!column.validity.empty() && static_cast<int64_t>(column.validity.size()) != rows_) {
        throw ParquetError("validity of column '" + column.name + "' differs in length");
      }
      check_logical_type(column);
    }
  }

  const Table& table_;
  const WriteOptions& options_;
  int64_t rows_ = 0;
  std::vector<uint8_t> out_;
};

}  // namespace

std::vector<uint8_t> write_parquet(const Table& table, const WriteOptions& options) {
  return FileWriter(table, options).write();
}

void write_parquet_file(const std::filesystem::path& path, const Table& table,
                        const WriteOptions& options) {
  const std::vector<uint8_t> bytes = write_parquet(table, options);
  try {
    core::write_file_atomically(path, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  } catch (const std::exception& e) {
    throw ParquetError("cannot write " + path.string() + ": " + e.what());
  }
}

}  // namespace trazzo::formats::parquet
