#pragma once

// The Thrift compact protocol, as far as the Parquet footer and page headers need it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace trazzo::formats::parquet::thrift {

enum class Type : uint8_t {
  Stop = 0,
  BoolTrue = 1,
  BoolFalse = 2,
  Byte = 3,
  I16 = 4,
  I32 = 5,
  I64 = 6,
  Double = 7,
  Binary = 8,
  List = 9,
  Set = 10,
  Map = 11,
  Struct = 12,
};

struct FieldHeader {
  Type type = Type::Stop;
  int16_t id = 0;
  bool bool_value = false;  // booleans carry their value in the field type
};

struct ListHeader {
  Type element_type = Type::Stop;
  uint32_t size = 0;
};

// Reads compact-protocol values from a bounded buffer; every read is checked and a
// malformed buffer raises ParquetError.
class CompactReader {
 public:
  explicit CompactReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  void begin_struct();
  void end_struct();
  FieldHeader read_field_header();
  ListHeader read_list_header();

  bool read_bool(const FieldHeader& field) const;
  int8_t read_i8() { return static_cast<int8_t>(read_byte()); }
  int32_t read_i32();
  int64_t read_i64();
  std::string read_string();
  double read_double();
  void skip(Type type);

  // How many bytes have been consumed so far.
  size_t position() const { return pos_; }

 private:
  uint8_t read_byte();
  uint64_t read_varint();
  void skip_with_depth(Type type, int depth);

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  std::vector<int16_t> last_field_ids_;
  int16_t last_field_id_ = 0;
};

// Appends compact-protocol values to a byte buffer.
class CompactWriter {
 public:
  explicit CompactWriter(std::vector<uint8_t>& out) : out_(out) {}

  void begin_struct();
  void end_struct();  // writes the stop field
  void field_header(int16_t id, Type type);
  void list_header(Type element_type, size_t size);

  void field_bool(int16_t id, bool value);
  void field_i32(int16_t id, int32_t value);
  void field_i64(int16_t id, int64_t value);
  void field_binary(int16_t id, std::span<const uint8_t> value);
  void field_string(int16_t id, const std::string& value);
  void field_struct_begin(int16_t id) {
    field_header(id, Type::Struct);
    begin_struct();
  }

  void write_i32(int32_t value) { write_varint(zigzag(value)); }
  void write_i64(int64_t value) { write_varint(zigzag(value)); }
  void write_binary(std::span<const uint8_t> value);
  void write_string(const std::string& value);

 private:
  static uint64_t zigzag(int64_t value) {
    return (static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63);
  }
  void write_varint(uint64_t value);

  std::vector<uint8_t>& out_;
  std::vector<int16_t> last_field_ids_;
  int16_t last_field_id_ = 0;
};

}  // namespace trazzo::formats::parquet::thrift
