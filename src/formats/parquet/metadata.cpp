#include "formats/parquet/metadata.hpp"

#include "formats/parquet/error.hpp"
#include "formats/parquet/thrift.hpp"

namespace trazzo::formats::parquet {

using thrift::CompactReader;
using thrift::CompactWriter;
using thrift::FieldHeader;
using thrift::Type;

namespace {

// Calls `on_field` for each field of a struct; fields it does not take (returns false)
// are skipped, so that unknown and newer fields pass unharmed.
template <class OnField>
void read_struct(CompactReader& reader, OnField&& on_field) {
  reader.begin_struct();
  for (;;) {
    const FieldHeader field = reader.read_field_header();
    if (field.type == Type::Stop) break;
    if (!on_field(field)) reader.skip(field.type);
  }
  reader.end_struct();
}

bool is(const FieldHeader& field, Type type) {
  if (type == Type::BoolTrue) return field.type == Type::BoolTrue || field.type == Type::BoolFalse;
  return field.type == type;
}

template <class ReadElement>
void read_list(CompactReader& reader, Type element_type, ReadElement&& read_element) {
  const thrift::ListHeader list = reader.read_list_header();
  if (list.element_type != element_type) {
    for (uint32_t i = 0; i < list.size; ++i) reader.skip(list.element_type);
    return;
  }
  for (uint32_t i = 0; i < list.size; ++i) read_element();
}

Statistics read_statistics(CompactReader& reader) {
  Statistics stats;
  read_struct(reader, [&](const FieldHeader& f) {
    if (f.id == 1 && is(f, Type::Binary)) return stats.max = reader.read_string(), true;
    if (f.id == 2 && is(f, Type::Binary)) return stats.min = reader.read_string(), true;
    if (f.id == 3 && is(f, Type::I64)) return stats.null_count = reader.read_i64(), true;
    if (f.id == 4 && is(f, Type::I64)) return stats.distinct_count = reader.read_i64(), true;
    if (f.id == 5 && is(f, Type::Binary)) return stats.max_value = reader.read_string(), true;
    if (f.id == 6 && is(f, Type::Binary)) return stats.min_value = reader.read_string(), true;
    return false;
  });
  return stats;
}

TimeUnit read_time_unit(CompactReader& reader) {
  TimeUnit unit = TimeUnit::Millis;
  read_struct(reader, [&](const FieldHeader& f) {
    if (!is(f, Type::Struct)) return false;
    if (f.id == 1)
      unit = TimeUnit::Millis;
    else if (f.id == 2)
      unit = TimeUnit::Micros;
    else if (f.id == 3)
      unit = TimeUnit::Nanos;
    else
      return false;
    reader.skip(Type::Struct);
    return true;
  });
  return unit;
}

void read_time_fields(CompactReader& reader, LogicalType& type) {
  read_struct(reader, [&](const FieldHeader& f) {
    if (f.id == 1 && is(f, Type::BoolTrue)) return type.adjusted_to_utc = reader.read_bool(f), true;
    if (f.id == 2 && is(f, Type::Struct)) return type.unit = read_time_unit(reader), true;
    return false;
  });
}

LogicalType read_logical_type(CompactReader& reader) {
  using Kind = LogicalType::Kind;
  LogicalType type{.kind = Kind::Unknown};
  read_struct(reader, [&](const FieldHeader& f) {
    if (!is(f, Type::Struct)) return false;
    switch (f.id) {
      case 1:
        type.kind = Kind::String;
        break;
      case 4:
        type.kind = Kind::Enum;
        break;
      case 5:
        type.kind = Kind::Decimal;
        read_struct(reader, [&](const FieldHeader& g) {
          if (g.id == 1 && is(g, Type::I32)) return type.scale = reader.read_i32(), true;
          if (g.id == 2 && is(g, Type::I32)) return type.precision = reader.read_i32(), true;
          return false;
        });
        return true;
      case 6:
        type.kind = Kind::Date;
        break;
      case 7:
      case 8:
        type.kind = f.id == 7 ? Kind::Time : Kind::Timestamp;
        read_time_fields(reader, type);
        return true;
      case 10:
        type.kind = Kind::Integer;
        read_struct(reader, [&](const FieldHeader& g) {
          if (g.id == 1 && is(g, Type::Byte)) return type.bit_width = reader.read_i8(), true;
          if (g.id == 2 && is(g, Type::BoolTrue)) return type.is_signed = reader.read_bool(g), true;
          return false;
        });
        return true;
      case 12:
        type.kind = Kind::Json;
        break;
      case 13:
        type.kind = Kind::Bson;
        break;
      case 14:
        type.kind = Kind::Uuid;
        break;
      case 15:
        type.kind = Kind::Float16;
        break;
      default:
        type.kind = Kind::Unknown;
        break;
    }
    reader.skip(Type::Struct);
    return true;
  });
  return type;
}

SchemaElement read_schema_element(CompactReader& reader) {
  SchemaElement e;
  read_struct(reader, [&](const FieldHeader& f) {
    switch (f.id) {
      case 1:
        if (!is(f, Type::I32)) return false;
        e.type = static_cast<PhysicalType>(reader.read_i32());
        if (*e.type < PhysicalType::Boolean || *e.type > PhysicalType::FixedLenByteArray) {
          throw ParquetError("unknown physical type in schema");
        }
        return true;
      case 2:
        return is(f, Type::I32) && (e.type_length = reader.read_i32(), true);
      case 3:
        return is(f, Type::I32) &&
               (e.repetition = static_cast<Repetition>(reader.read_i32()), true);
      case 4:
        return is(f, Type::Binary) && (e.name = reader.read_string(), true);
      case 5:
        return is(f, Type::I32) && (e.num_children = reader.read_i32(), true);
      case 6:
        return is(f, Type::I32) &&
               (e.converted_type = static_cast<ConvertedType>(reader.read_i32()), true);
      case 7:
        return is(f, Type::I32) && (e.scale = reader.read_i32(), true);
      case 8:
        return is(f, Type::I32) && (e.precision = reader.read_i32(), true);
      case 10:
        return is(f, Type::Struct) && (e.logical_type = read_logical_type(reader), true);
      default:
        return false;
    }
  });
  return e;
}

KeyValue read_key_value(CompactReader& reader) {
  KeyValue kv;
  read_struct(reader, [&](const FieldHeader& f) {
    if (f.id == 1 && is(f, Type::Binary)) return kv.key = reader.read_string(), true;
    if (f.id == 2 && is(f, Type::Binary)) return kv.value = reader.read_string(), true;
    return false;
  });
  return kv;
}

PageEncodingStats read_page_encoding_stats(CompactReader& reader) {
  PageEncodingStats stats;
  read_struct(reader, [&](const FieldHeader& f) {
    if (!is(f, Type::I32)) return false;
    if (f.id == 1) return stats.page_type = static_cast<PageType>(reader.read_i32()), true;
    if (f.id == 2) return stats.encoding = static_cast<Encoding>(reader.read_i32()), true;
    if (f.id == 3) return stats.count = reader.read_i32(), true;
    return false;
  });
  return stats;
}

ColumnMetaData read_column_metadata(CompactReader& reader) {
  ColumnMetaData m;
  read_struct(reader, [&](const FieldHeader& f) {
    switch (f.id) {
      case 1:
        return is(f, Type::I32) && (m.type = static_cast<PhysicalType>(reader.read_i32()), true);
      case 2:
        if (!is(f, Type::List)) return false;
        read_list(reader, Type::I32,
                  [&] { m.encodings.push_back(static_cast<Encoding>(reader.read_i32())); });
        return true;
      case 3:
        if (!is(f, Type::List)) return false;
        read_list(reader, Type::Binary, [&] { m.path_in_schema.push_back(reader.read_string()); });
        return true;
      case 4:
        return is(f, Type::I32) && (m.codec = static_cast<Codec>(reader.read_i32()), true);
      case 5:
        return is(f, Type::I64) && (m.num_values = reader.read_i64(), true);
      case 6:
        return is(f, Type::I64) && (m.total_uncompressed_size = reader.read_i64(), true);
      case 7:
        return is(f, Type::I64) && (m.total_compressed_size = reader.read_i64(), true);
      case 9:
        return is(f, Type::I64) && (m.data_page_offset = reader.read_i64(), true);
      case 11:
        return is(f, Type::I64) && (m.dictionary_page_offset = reader.read_i64(), true);
      case 12:
        return is(f, Type::Struct) && (m.statistics = read_statistics(reader), true);
      case 13:
        if (!is(f, Type::List)) return false;
        m.encoding_stats.emplace();
        read_list(reader, Type::Struct,
                  [&] { m.encoding_stats->push_back(read_page_encoding_stats(reader)); });
        return true;
      default:
        return false;
    }
  });
  return m;
}

ColumnChunk read_column_chunk(CompactReader& reader) {
  ColumnChunk c;
  read_struct(reader, [&](const FieldHeader& f) {
    if (f.id == 1 && is(f, Type::Binary)) return c.file_path = reader.read_string(), true;
    if (f.id == 2 && is(f, Type::I64)) return c.file_offset = reader.read_i64(), true;
    if (f.id == 3 && is(f, Type::Struct)) return c.meta_data = read_column_metadata(reader), true;
    return false;
  });
  return c;
}

RowGroup read_row_group(CompactReader& reader) {
  RowGroup g;
  read_struct(reader, [&](const FieldHeader& f) {
    if (f.id == 1 && is(f, Type::List)) {
      read_list(reader, Type::Struct, [&] { g.columns.push_back(read_column_chunk(reader)); });
      return true;
    }
    if (f.id == 2 && is(f, Type::I64)) return g.total_byte_size = reader.read_i64(), true;
    if (f.id == 3 && is(f, Type::I64)) return g.num_rows = reader.read_i64(), true;
    return false;
  });
  return g;
}

}  // namespace

FileMetaData decode_file_metadata(std::span<const uint8_t> bytes) {
  CompactReader reader(bytes);
  FileMetaData m;
  read_struct(reader, [&](const FieldHeader& f) {
    switch (f.id) {
      case 1:
        return is(f, Type::I32) && (m.version = reader.read_i32(), true);
      case 2:
        if (!is(f, Type::List)) return false;
        read_list(reader, Type::Struct, [&] { m.schema.push_back(read_schema_element(reader)); });
        return true;
      case 3:
        return is(f, Type::I64) && (m.num_rows = reader.read_i64(), true);
      case 4:
        if (!is(f, Type::List)) return false;
        read_list(reader, Type::Struct, [&] { m.row_groups.push_back(read_row_group(reader)); });
        return true;
      case 5:
        if (!is(f, Type::List)) return false;
        read_list(reader, Type::Struct,
                  [&] { m.key_value_metadata.push_back(read_key_value(reader)); });
        return true;
      case 6:
        return is(f, Type::Binary) && (m.created_by = reader.read_string(), true);
      case 8:  // encryption_algorithm, left to be skipped
        m.encrypted = true;
        return false;
      default:
        return false;
    }
  });
  return m;
}

PageHeader decode_page_header(std::span<const uint8_t> bytes, size_t& header_size) {
  CompactReader reader(bytes);
  PageHeader h;
  read_struct(reader, [&](const FieldHeader& f) {
    switch (f.id) {
      case 1:
        return is(f, Type::I32) && (h.type = static_cast<PageType>(reader.read_i32()), true);
      case 2:
        return is(f, Type::I32) && (h.uncompressed_page_size = reader.read_i32(), true);
      case 3:
        return is(f, Type::I32) && (h.compressed_page_size = reader.read_i32(), true);
      case 5: {
        if (!is(f, Type::Struct)) return false;
        DataPageHeader& d = h.data_page.emplace();
        read_struct(reader, [&](const FieldHeader& g) {
          switch (g.id) {
            case 1:
              return is(g, Type::I32) && (d.num_values = reader.read_i32(), true);
            case 2:
              return is(g, Type::I32) &&
                     (d.encoding = static_cast<Encoding>(reader.read_i32()), true);
            case 3:
              return is(g, Type::I32) &&
                     (d.definition_level_encoding = static_cast<Encoding>(reader.read_i32()), true);
            case 4:
              return is(g, Type::I32) &&
                     (d.repetition_level_encoding = static_cast<Encoding>(reader.read_i32()), true);
            case 5:
              return is(g, Type::Struct) && (d.statistics = read_statistics(reader), true);
            default:
              return false;
          }
        });
        return true;
      }
      case 7: {
        if (!is(f, Type::Struct)) return false;
        DictionaryPageHeader& d = h.dictionary_page.emplace();
        read_struct(reader, [&](const FieldHeader& g) {
          if (g.id == 1 && is(g, Type::I32)) return d.num_values = reader.read_i32(), true;
          if (g.id == 2 && is(g, Type::I32))
            return d.encoding = static_cast<Encoding>(reader.read_i32()), true;
          return false;
        });
        return true;
      }
      case 8: {
        if (!is(f, Type::Struct)) return false;
        DataPageHeaderV2& d = h.data_page_v2.emplace();
        read_struct(reader, [&](const FieldHeader& g) {
          switch (g.id) {
            case 1:
              return is(g, Type::I32) && (d.num_values = reader.read_i32(), true);
            case 2:
              return is(g, Type::I32) && (d.num_nulls = reader.read_i32(), true);
            case 3:
              return is(g, Type::I32) && (d.num_rows = reader.read_i32(), true);
            case 4:
              return is(g, Type::I32) &&
                     (d.encoding = static_cast<Encoding>(reader.read_i32()), true);
            case 5:
              return is(g, Type::I32) &&
                     (d.definition_levels_byte_length = reader.read_i32(), true);
            case 6:
              return is(g, Type::I32) &&
                     (d.repetition_levels_byte_length = reader.read_i32(), true);
            case 7:
              return is(g, Type::BoolTrue) && (d.is_compressed = reader.read_bool(g), true);
            case 8:
              return is(g, Type::Struct) && (d.statistics = read_statistics(reader), true);
            default:
              return false;
          }
        });
        return true;
      }
      default:
        return false;
    }
  });
  header_size = reader.position();
  return h;
}

namespace {

std::span<const uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

void write_statistics(CompactWriter& w, int16_t id, const Statistics& s) {
  w.field_struct_begin(id);
  if (s.max) w.field_binary(1, as_bytes(*s.max));
  if (s.min) w.field_binary(2, as_bytes(*s.min));
  if (s.null_count) w.field_i64(3, *s.null_count);
  if (s.distinct_count) w.field_i64(4, *s.distinct_count);
  if (s.max_value) w.field_binary(5, as_bytes(*s.max_value));
  if (s.min_value) w.field_binary(6, as_bytes(*s.min_value));
  w.end_struct();
}

void write_empty_struct(CompactWriter& w, int16_t id) {
  w.field_struct_begin(id);
  w.end_struct();
}

void write_logical_type(CompactWriter& w, const LogicalType& t) {
  using Kind = LogicalType::Kind;
  w.field_struct_begin(10);
  switch (t.kind) {
    case Kind::String:
      write_empty_struct(w, 1);
      break;
    case Kind::Date:
      write_empty_struct(w, 6);
      break;
    case Kind::Time:
    case Kind::Timestamp:
      w.field_struct_begin(t.kind == Kind::Time ? 7 : 8);
      w.field_bool(1, t.adjusted_to_utc);
      w.field_struct_begin(2);
      write_empty_struct(w, t.unit == TimeUnit::Millis ? 1 : t.unit == TimeUnit::Micros ? 2 : 3);
      w.end_struct();
      w.end_struct();
      break;
    default:
      break;
  }
  w.end_struct();
}

void write_schema_element(CompactWriter& w, const SchemaElement& e) {
  w.begin_struct();
  if (e.type) w.field_i32(1, static_cast<int32_t>(*e.type));
  if (e.type == PhysicalType::FixedLenByteArray) w.field_i32(2, e.type_length);
  if (e.repetition) w.field_i32(3, static_cast<int32_t>(*e.repetition));
  w.field_string(4, e.name);
  if (e.num_children > 0) w.field_i32(5, e.num_children);
  if (e.converted_type != ConvertedType::None)
    w.field_i32(6, static_cast<int32_t>(e.converted_type));
  if (e.logical_type && e.logical_type->kind != LogicalType::Kind::None)
    write_logical_type(w, *e.logical_type);
  w.end_struct();
}

void write_column_metadata(CompactWriter& w, const ColumnMetaData& m) {
  w.field_struct_begin(3);
  w.field_i32(1, static_cast<int32_t>(m.type));
  w.field_header(2, Type::List);
  w.list_header(Type::I32, m.encodings.size());
  for (Encoding e : m.encodings) w.write_i32(static_cast<int32_t>(e));
  w.field_header(3, Type::List);
  w.list_header(Type::Binary, m.path_in_schema.size());
  for (const std::string& p : m.path_in_schema) w.write_string(p);
  w.field_i32(4, static_cast<int32_t>(m.codec));
  w.field_i64(5, m.num_values);
  w.field_i64(6, m.total_uncompressed_size);
  w.field_i64(7, m.total_compressed_size);
  w.field_i64(9, m.data_page_offset);
  if (m.dictionary_page_offset) w.field_i64(11, *m.dictionary_page_offset);
  if (m.statistics) write_statistics(w, 12, *m.statistics);
  if (m.encoding_stats) {
    w.field_header(13, Type::List);
    w.list_header(Type::Struct, m.encoding_stats->size());
    for (const PageEncodingStats& stats : *m.encoding_stats) {
      w.begin_struct();
      w.field_i32(1, static_cast<int32_t>(stats.page_type));
      w.field_i32(2, static_cast<int32_t>(stats.encoding));
      w.field_i32(3, stats.count);
      w.end_struct();
    }
  }
  w.end_struct();
}

}  // namespace

void encode_file_metadata(const FileMetaData& m, std::vector<uint8_t>& out) {
  CompactWriter w(out);
  w.begin_struct();
  w.field_i32(1, m.version);
  w.field_header(2, Type::List);
  w.list_header(Type::Struct, m.schema.size());
  for (const SchemaElement& e : m.schema) write_schema_element(w, e);
  w.field_i64(3, m.num_rows);
  w.field_header(4, Type::List);
  w.list_header(Type::Struct, m.row_groups.size());
  for (const RowGroup& g : m.row_groups) {
    w.begin_struct();
    w.field_header(1, Type::List);
    w.list_header(Type::Struct, g.columns.size());
    for (const ColumnChunk& c : g.columns) {
      w.begin_struct();
      w.field_i64(2, c.file_offset);
      if (c.meta_data) write_column_metadata(w, *c.meta_data);
      w.end_struct();
    }
    w.field_i64(2, g.total_byte_size);
    w.field_i64(3, g.num_rows);
    w.end_struct();
  }
  if (!m.key_value_metadata.empty()) {
    w.field_header(5, Type::List);
    w.list_header(Type::Struct, m.key_value_metadata.size());
    for (const KeyValue& kv : m.key_value_metadata) {
      w.begin_struct();
      w.field_string(1, kv.key);
      if (kv.value) w.field_string(2, *kv.value);
      w.end_struct();
    }
  }
  if (m.created_by) w.field_string(6, *m.created_by);
  // Column orders: every leaf sorts by its type, which makes min_value and max_value valid.
  const size_t leaves = m.schema.empty() ? 0 : m.schema.size() - 1;
  w.field_header(7, Type::List);
  w.list_header(Type::Struct, leaves);
  for (size_t i = 0; i < leaves; ++i) {
    w.begin_struct();
    write_empty_struct(w, 1);
    w.end_struct();
  }
  w.end_struct();
}

void encode_page_header(const PageHeader& h, std::vector<uint8_t>& out) {
  CompactWriter w(out);
  w.begin_struct();
  w.field_i32(1, static_cast<int32_t>(h.type));
  w.field_i32(2, h.uncompressed_page_size);
  w.field_i32(3, h.compressed_page_size);
  if (h.data_page) {
    const DataPageHeader& d = *h.data_page;
    w.field_struct_begin(5);
    w.field_i32(1, d.num_values);
    w.field_i32(2, static_cast<int32_t>(d.encoding));
    w.field_i32(3, static_cast<int32_t>(d.definition_level_encoding));
    w.field_i32(4, static_cast<int32_t>(d.repetition_level_encoding));
    if (d.statistics) write_statistics(w, 5, *d.statistics);
    w.end_struct();
  }
  if (h.dictionary_page) {
    w.field_struct_begin(7);
    w.field_i32(1, h.dictionary_page->num_values);
    w.field_i32(2, static_cast<int32_t>(h.dictionary_page->encoding));
    w.end_struct();
  }
  if (h.data_page_v2) {
    const DataPageHeaderV2& d = *h.data_page_v2;
    w.field_struct_begin(8);
    w.field_i32(1, d.num_values);
    w.field_i32(2, d.num_nulls);
    w.field_i32(3, d.num_rows);
    w.field_i32(4, static_cast<int32_t>(d.encoding));
    w.field_i32(5, d.definition_levels_byte_length);
    w.field_i32(6, d.repetition_levels_byte_length);
    w.field_bool(7, d.is_compressed);
    if (d.statistics) write_statistics(w, 8, *d.statistics);
    w.end_struct();
  }
  w.end_struct();
}

}  // namespace trazzo::formats::parquet
