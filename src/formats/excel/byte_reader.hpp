#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {

// Reads little-endian fields from the body of one binary record; reading past its
// end is an ExcelError that names the record type.
class ByteReader {
 public:
  ByteReader(std::string_view bytes, std::uint32_t record_type)
      : rest_(bytes), record_type_(record_type) {}

  std::size_t remaining() const { return rest_.size(); }

  std::string_view take(std::size_t count) {
    if (count > rest_.size())
      throw ExcelError(fmt::format("record {:#x} is too short", record_type_));
    const std::string_view bytes = rest_.substr(0, count);
    rest_.remove_prefix(count);
    return bytes;
  }
  std::uint8_t u8() { return static_cast<std::uint8_t>(take(1)[0]); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(little_endian(take(2))); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(little_endian(take(4))); }
  double f64() {
    const std::uint64_t bits = little_endian(take(8));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::uint32_t record_type() const { return record_type_; }

 private:
  static std::uint64_t little_endian(std::string_view bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
      value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
    return value;
  }

  std::string_view rest_;
  std::uint32_t record_type_;
};

// The text of an error code of the binary formats ("#DIV/0!" for 0x07).
std::string error_code_text(std::uint8_t code);

// An RK number: 30 bits of either a signed integer or the top of a double, maybe
// divided by 100.
double rk_number(std::uint32_t rk);

}  // namespace trazzo::formats::excel
