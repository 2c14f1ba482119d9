#pragma once

// Plain column storage that the reader fills and the writer takes: a typed vector of
// values, an optional validity mask and what the values mean.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/parquet/types.hpp"

namespace trazzo::formats::parquet {

// Variable-length values (BYTE_ARRAY and FIXED_LEN_BYTE_ARRAY) back to back; value i is
// bytes [offsets[i], offsets[i + 1]).
struct Strings {
  using value_type = std::string_view;

  std::vector<uint64_t> offsets{0};
  std::string bytes;

  size_t size() const { return offsets.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(bytes).substr(offsets[i], offsets[i + 1] - offsets[i]);
  }
  void push_back(std::string_view value) {
    bytes.append(value);
    offsets.push_back(bytes.size());
  }
  void reserve(size_t values, size_t total_bytes) {
    offsets.reserve(values + 1);
    bytes.reserve(total_bytes);
  }
};

// An INT96 time stamp as stored: nanoseconds of the day (8 bytes) and the Julian day (4 bytes),
// little-endian.
using Int96 = std::array<uint8_t, 12>;

// Storage by physical type: BOOLEAN in bytes (0 or 1), INT32, INT64, INT96, FLOAT, DOUBLE, and
// the byte arrays.
using ColumnData =
    std::variant<std::vector<uint8_t>, std::vector<int32_t>, std::vector<int64_t>,
                 std::vector<float>, std::vector<double>, Strings, std::vector<Int96>>;

struct Column {
  std::string name;
  PhysicalType physical_type = PhysicalType::Double;
  LogicalType logical_type{};
  int32_t type_length = 0;  // FIXED_LEN_BYTE_ARRAY only
  ColumnData data{};
  // One byte per row, 1 where the row holds a value; empty when no row is null. Values of
  // null rows are zero or empty.
  std::vector<uint8_t> validity{};
  // Where text was read as codes (ReadOptions::texts_as_codes): row i holds the text
  // data[codes[i]], and `data` each distinct text once or a few times; null rows hold code 0.
  std::vector<uint32_t> codes{};

  size_t size() const {
    return std::visit([](const auto& values) { return values.size(); }, data);
  }
  bool is_null(size_t row) const { return !validity.empty() && validity[row] == 0; }
};

struct Table {
  std::vector<Column> columns;
  int64_t num_rows = 0;

  const Column* find(std::string_view name) const {
    for (const Column& c : columns) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }
};

}  // namespace trazzo::formats::parquet
