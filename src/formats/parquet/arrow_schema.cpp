#include "formats/parquet/arrow_schema.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

namespace trazzo::formats::parquet {

namespace {

std::optional<std::vector<uint8_t>> decode_base64(std::string_view text) {
  static const std::array<int8_t, 256> values = [] {
    std::array<int8_t, 256> table{};
    table.fill(-1);
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i)
      table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return table;
  }();
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=' || c == '\n' || c == '\r') continue;
    const int8_t value = values[static_cast<uint8_t>(c)];
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1) return std::nullopt;
  if (count == 2) out.push_back(static_cast<uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return out;
}

// A FlatBuffers table of a buffer that may be broken: every read is checked against the
// buffer's end and gives nothing when it falls outside.
class Table {
 public:
  // The table a root offset at `at` (or a table reference field) points to.
  static std::optional<Table> at_offset(std::span<const uint8_t> buffer, size_t at) {
    const auto offset = read<uint32_t>(buffer, at);
    if (!offset) return std::nullopt;
    return make(buffer, at + *offset);
  }

  template <class T>
  std::optional<T> scalar(int field) const {
    const auto at = field_position(field);
    return at ? read<T>(buffer_, *at) : std::nullopt;
  }
  std::optional<Table> table(int field) const {
    const auto at = field_position(field);
    return at ? at_offset(buffer_, *at) : std::nullopt;
  }
  std::optional<std::string> string(int field) const {
    const auto start = vector_start(field);
    if (!start) return std::nullopt;
    const auto length = read<uint32_t>(buffer_, *start);
    if (!length || *start + 4 + *length > buffer_.size()) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(buffer_.data() + *start + 4), *length);
  }
  // The tables of a vector of tables.
  std::vector<Table> tables(int field) const {
    std::vector<Table> out;
    const auto start = vector_start(field);
    if (!start) return out;
    const auto length = read<uint32_t>(buffer_, *start);
    if (!length || *length > buffer_.size() / 4) return out;
    for (uint32_t i = 0; i < *length; ++i)
      if (auto element = at_offset(buffer_, *start + 4 + size_t{4} * i)) out.push_back(*element);
    return out;
  }

 private:
  Table(std::span<const uint8_t> buffer, size_t position, size_t vtable, uint16_t vtable_size)
      : buffer_(buffer), position_(position), vtable_(vtable), vtable_size_(vtable_size) {}

  static std::optional<Table> make(std::span<const uint8_t> buffer, size_t position) {
    const auto back = read<int32_t>(buffer, position);
    if (!back) return std::nullopt;
    const auto vtable = static_cast<int64_t>(position) - *back;
    if (vtable < 0) return std::nullopt;
    const auto size = read<uint16_t>(buffer, static_cast<size_t>(vtable));
    if (!size || static_cast<size_t>(vtable) + *size > buffer.size()) return std::nullopt;
    return Table(buffer, position, static_cast<size_t>(vtable), *size);
  }

  template <class T>
  static std::optional<T> read(std::span<const uint8_t> buffer, size_t at) {
    if (at > buffer.size() || buffer.size() - at < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, buffer.data() + at, sizeof(T));
    return value;
  }

  std::optional<size_t> field_position(int field) const {
    const size_t slot = 4 + 2 * static_cast<size_t>(field);
    if (slot + 2 > vtable_size_) return std::nullopt;
    const auto offset = read<uint16_t>(buffer_, vtable_ + slot);
    if (!offset || *offset == 0) return std::nullopt;
    return position_ + *offset;
  }
  std::optional<size_t> vector_start(int field) const {
    const auto at = field_position(field);
    if (!at) return std::nullopt;
    const auto offset = read<uint32_t>(buffer_, *at);
    if (!offset) return std::nullopt;
    return *at + *offset;
  }

  std::span<const uint8_t> buffer_;
  size_t position_, vtable_;
  uint16_t vtable_size_;
};

// Field numbers of the Arrow IPC schema (Message.fbs, Schema.fbs).
constexpr int kMessageHeaderType = 1, kMessageHeader = 2;
constexpr uint8_t kHeaderSchema = 1;
constexpr int kSchemaFields = 1;
constexpr int kFieldName = 0, kFieldTypeType = 2, kFieldType = 3;
constexpr uint8_t kTypeDuration = 18;
constexpr int kDurationUnit = 0;
constexpr int16_t kMilliseconds = 1;

}  // namespace

std::unordered_map<std::string, int32_t> arrow_duration_fields(std::string_view base64_schema) {
  std::unordered_map<std::string, int32_t> out;
  const auto bytes = decode_base64(base64_schema);
  if (!bytes) return out;
  const std::span<const uint8_t> message(*bytes);
  // An encapsulated message: a 0xFFFFFFFF marker (absent in old files), its length, the message.
  size_t start = 4;
  if (message.size() >= 8 && std::memcmp(message.data(), "\xff\xff\xff\xff", 4) == 0) start = 8;
  if (message.size() < start) return out;
  const std::span<const uint8_t> buffer = message.subspan(start);
  const auto root = Table::at_offset(buffer, 0);
  if (!root || root->scalar<uint8_t>(kMessageHeaderType) != kHeaderSchema) return out;
  const auto schema = root->table(kMessageHeader);
  if (!schema) return out;
  for (const Table& field : schema->tables(kSchemaFields)) {
    if (field.scalar<uint8_t>(kFieldTypeType) != kTypeDuration) continue;
    const auto name = field.string(kFieldName);
    if (!name) continue;
    const auto type = field.table(kFieldType);
    const int16_t unit =
        type ? type->scalar<int16_t>(kDurationUnit).value_or(kMilliseconds) : kMilliseconds;
    if (unit < 0 || unit > 3) continue;
    out.emplace(*name, 3 * unit);
  }
  return out;
}

}  // namespace trazzo::formats::parquet
