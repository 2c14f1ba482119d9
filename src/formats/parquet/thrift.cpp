#include "formats/parquet/thrift.hpp"

#include <cstring>

#include "formats/parquet/error.hpp"

namespace trazzo::formats::parquet::thrift {

namespace {

// Nesting deeper than this is not found in any Parquet footer; it bounds the recursion.
constexpr int kMaxDepth = 64;

int64_t unzigzag(uint64_t value) {
  return static_cast<int64_t>(value >> 1) ^ -static_cast<int64_t>(value & 1);
}

[[noreturn]] void fail(const char* what) {
  throw ParquetError(std::string("malformed metadata: ") + what);
}

}  // namespace

uint8_t CompactReader::read_byte() {
  if (pos_ >= bytes_.size()) fail("unexpected end");
  return bytes_[pos_++];
}

uint64_t CompactReader::read_varint() {
  uint64_t result = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const uint8_t byte = read_byte();
    result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return result;
  }
  fail("varint too long");
}

void CompactReader::begin_struct() {
  if (last_field_ids_.size() >= kMaxDepth) fail("nesting too deep");
  last_field_ids_.push_back(last_field_id_);
  last_field_id_ = 0;
}

void CompactReader::end_struct() {
  last_field_id_ = last_field_ids_.empty() ? 0 : last_field_ids_.back();
  if (!last_field_ids_.empty()) last_field_ids_.pop_back();
}

FieldHeader CompactReader::read_field_header() {
  const uint8_t byte = read_byte();
  FieldHeader field;
  field.type = static_cast<Type>(byte & 0x0f);
  if (field.type == Type::Stop) return field;
  if (field.type > Type::Struct) fail("unknown field type");
  const int delta = byte >> 4;
  if (delta != 0) {
    field.id = static_cast<int16_t>(last_field_id_ + delta);
  } else {
    field.id = static_cast<int16_t>(unzigzag(read_varint()));
  }
  last_field_id_ = field.id;
  field.bool_value = field.type == Type::BoolTrue;
  return field;
}

ListHeader CompactReader::read_list_header() {
  const uint8_t byte = read_byte();
  ListHeader list;
  list.element_type = static_cast<Type>(byte & 0x0f);
  uint64_t size = byte >> 4;
  if (size == 15) size = read_varint();
  // Every element takes at least one byte, except booleans that may be packed in the header.
  if (size > bytes_.size() - pos_) fail("list longer than its buffer");
  list.size = static_cast<uint32_t>(size);
  return list;
}

bool CompactReader::read_bool(const FieldHeader& field) const { return field.bool_value; }

int32_t CompactReader::read_i32() {
  const int64_t value = unzigzag(read_varint());
  if (value < INT32_MIN || value > INT32_MAX) fail("i32 out of range");
  return static_cast<int32_t>(value);
}

int64_t CompactReader::read_i64() { return unzigzag(read_varint()); }

std::string CompactReader::read_string() {
  const uint64_t length = read_varint();
  if (length > bytes_.size() - pos_) fail("string longer than its buffer");
  std::string value(reinterpret_cast<const char*>(bytes_.data() + pos_), length);
  pos_ += length;
  return value;
}

double CompactReader::read_double() {
  if (bytes_.size() - pos_ < 8) fail("unexpected end");
  double value;
  std::memcpy(&value, bytes_.data() + pos_, 8);
  pos_ += 8;
  return value;
}

void CompactReader::skip(Type type) { skip_with_depth(type, 0); }

void CompactReader::skip_with_depth(Type type, int depth) {
  if (depth > kMaxDepth) fail("nesting too deep");
  switch (type) {
    case Type::BoolTrue:
    case Type::BoolFalse:
      return;  // the value is in the field header
    case Type::Byte:
      read_byte();
      return;
    case Type::I16:
    case Type::I32:
    case Type::I64:
      read_varint();
      return;
    case Type::Double:
      read_double();
      return;
    case Type::Binary: {
      const uint64_t length = read_varint();
      if (length > bytes_.size() - pos_) fail("binary longer than its buffer");
      pos_ += length;
      return;
    }
    case Type::List:
    case Type::Set: {
      const ListHeader list = read_list_header();
      for (uint32_t i = 0; i < list.size; ++i) {
        // Booleans inside a list take one byte each.
        if (list.element_type == Type::BoolTrue || list.element_type == Type::BoolFalse) {
          read_byte();
        } else {
          skip_with_depth(list.element_type, depth + 1);
        }
      }
      return;
    }
    case Type::Map: {
      const uint64_t size = read_varint();
      if (size == 0) return;
      if (size > bytes_.size() - pos_) fail("map longer than its buffer");
      const uint8_t types = read_byte();
      const auto key_type = static_cast<Type>(types >> 4);
      const auto value_type = static_cast<Type>(types & 0x0f);
      for (uint64_t i = 0; i < size; ++i) {
        skip_with_depth(key_type, depth + 1);
        skip_with_depth(value_type, depth + 1);
      }
      return;
    }
    case Type::Struct: {
      begin_struct();
      for (;;) {
        const FieldHeader field = read_field_header();
        if (field.type == Type::Stop) break;
        skip_with_depth(field.type, depth + 1);
      }
      end_struct();
      return;
    }
    case Type::Stop:
      break;
  }
  fail("unknown type");
}

void CompactWriter::write_varint(uint64_t value) {
  while (value >= 0x80) {
    out_.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<uint8_t>(value));
}

void CompactWriter::begin_struct() {
  last_field_ids_.push_back(last_field_id_);
  last_field_id_ = 0;
}

void CompactWriter::end_struct() {
  out_.push_back(0);
  last_field_id_ = last_field_ids_.back();
  last_field_ids_.pop_back();
}

void CompactWriter::field_header(int16_t id, Type type) {
  const int delta = id - last_field_id_;
  if (delta > 0 && delta <= 15) {
    out_.push_back(static_cast<uint8_t>((delta << 4) | static_cast<uint8_t>(type)));
  } else {
    out_.push_back(static_cast<uint8_t>(type));
    write_varint(zigzag(id));
  }
  last_field_id_ = id;
}

void CompactWriter::list_header(Type element_type, size_t size) {
  if (size < 15) {
    out_.push_back(static_cast<uint8_t>((size << 4) | static_cast<uint8_t>(element_type)));
  } else {
    out_.push_back(static_cast<uint8_t>(0xf0 | static_cast<uint8_t>(element_type)));
    write_varint(size);
  }
}

void CompactWriter::field_bool(int16_t id, bool value) {
  field_header(id, value ? Type::BoolTrue : Type::BoolFalse);
}

void CompactWriter::field_i32(int16_t id, int32_t value) {
  field_header(id, Type::I32);
  write_i32(value);
}

void CompactWriter::field_i64(int16_t id, int64_t value) {
  field_header(id, Type::I64);
  write_i64(value);
}

void CompactWriter::field_binary(int16_t id, std::span<const uint8_t> value) {
  field_header(id, Type::Binary);
  write_binary(value);
}

void CompactWriter::field_string(int16_t id, const std::string& value) {
  field_header(id, Type::Binary);
  write_string(value);
}

void CompactWriter::write_binary(std::span<const uint8_t> value) {
  write_varint(value.size());
  out_.insert(out_.end(), value.begin(), value.end());
}

void CompactWriter::write_string(const std::string& value) {
  write_binary({reinterpret_cast<const uint8_t*>(value.data()), value.size()});
}

}  // namespace trazzo::formats::parquet::thrift
