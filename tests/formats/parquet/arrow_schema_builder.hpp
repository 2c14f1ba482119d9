#pragma once

// Writes the "ARROW:schema" value that Arrow writers put in a Parquet file's metadata: a base64
// IPC message holding a Schema of flat fields, built as FlatBuffers lays tables out.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace trazzo::formats::parquet::fixtures {

struct ArrowField {
  std::string name;
  std::uint8_t type_id;    // Arrow's Type union: 2 Int, 10 Timestamp, 18 Duration, ...
  std::int16_t unit = -1;  // the type table's first field (a TimeUnit); -1 leaves it out
};

class FlatBufferWriter {
 public:
  std::size_t size() const { return bytes_.size(); }
  template <class T>
  std::size_t put(T value) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof(T));
    std::memcpy(bytes_.data() + at, &value, sizeof(T));
    return at;
  }
  // A reference field at `from` to what starts at `to` (further on).
  void point(std::size_t from, std::size_t to) {
    const auto offset = static_cast<std::uint32_t>(to - from);
    std::memcpy(bytes_.data() + from, &offset, 4);
  }
  struct Placed {
    std::size_t start;                // where a reference to the table points
    std::vector<std::size_t> fields;  // where each field's bytes are, in the order given
  };
  // A table of the given fields (slot number, raw bytes), its vtable just before it.
  Placed table(const std::vector<std::pair<int, std::string>>& fields) {
    int slots = 0;
    std::uint16_t table_size = 4;
    for (const auto& [slot, value] : fields) {
      slots = std::max(slots, slot + 1);
      table_size = static_cast<std::uint16_t>(table_size + value.size());
    }
    const std::size_t vtable = put(static_cast<std::uint16_t>(4 + 2 * slots));
    put(table_size);
    std::vector<std::uint16_t> offsets(static_cast<std::size_t>(slots), 0);
    std::uint16_t next = 4;
    for (const auto& [slot, value] : fields) {
      offsets[static_cast<std::size_t>(slot)] = next;
      next = static_cast<std::uint16_t>(next + value.size());
    }
    for (const std::uint16_t offset : offsets) put(offset);
    Placed placed{put(static_cast<std::int32_t>(bytes_.size() - vtable)), {}};
    for (const auto& field : fields) {
      placed.fields.push_back(bytes_.size());
      bytes_ += field.second;
    }
    return placed;
  }
  std::size_t string(const std::string& text) {
    const std::size_t at = put(static_cast<std::uint32_t>(text.size()));
    bytes_ += text;
    bytes_ += '\0';
    return at;
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

inline std::string base64(const std::string& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16) |
                            (std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8) |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{static_cast<std::uint8_t>(bytes[i])} << 16;
    if (rest == 2) v |= std::uint32_t{static_cast<std::uint8_t>(bytes[i + 1])} << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

template <class T>
std::string raw(T value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(T));
}

// The base64 "ARROW:schema" value of a schema of `fields`, framed as current writers frame it
// (a 0xFFFFFFFF marker and the message's length first).
inline std::string arrow_schema(const std::vector<ArrowField>& fields) {
  FlatBufferWriter w;
  const std::size_t root = w.put(std::uint32_t{0});
  // Message: version V5 (4), header_type Schema (1), header.
  const auto message =
      w.table({{0, raw<std::int16_t>(4)}, {1, raw<std::uint8_t>(1)}, {2, raw<std::uint32_t>(0)}});
  w.point(root, message.start);
  const auto schema = w.table({{1, raw<std::uint32_t>(0)}});
  w.point(message.fields[2], schema.start);
  const std::size_t vector = w.put(static_cast<std::uint32_t>(fields.size()));
  for (std::size_t i = 0; i < fields.size(); ++i) w.put(std::uint32_t{0});
  w.point(schema.fields[0], vector);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto field = w.table({{0, raw<std::uint32_t>(0)},
                                {1, raw<std::uint8_t>(1)},
                                {2, raw<std::uint8_t>(fields[i].type_id)},
                                {3, raw<std::uint32_t>(0)}});
    w.point(vector + 4 + 4 * i, field.start);
    w.point(field.fields[0], w.string(fields[i].name));
    const auto type =
        fields[i].unit < 0 ? w.table({}) : w.table({{0, raw<std::int16_t>(fields[i].unit)}});
    w.point(field.fields[3], type.start);
  }
  std::string framed = raw<std::uint32_t>(0xFFFFFFFFu) +
                       raw<std::uint32_t>(static_cast<std::uint32_t>(w.size())) + w.bytes();
  return base64(framed);
}

}  // namespace trazzo::formats::parquet::fixtures
