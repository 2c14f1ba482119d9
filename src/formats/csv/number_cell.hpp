#pragma once

#include <fast_float/fast_float.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "core/strings.hpp"

namespace trazzo::formats::csv {

// The bytes read_plain_decimal looks at from a number's start, at most: a sign, 20 digits, a
// point and the byte after them.
inline constexpr std::size_t plain_decimal_reach = 23;

// read_plain_decimal's reading of a text that holds at least plain_decimal_reach bytes from
// `first`: no digit then checks for the end.
template <class T>
const char* read_plain_decimal_within_reach(const char* first, T& value) {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
  static constexpr std::array<double, 23> powers_of_ten{
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr std::uint64_t exact_limit = std::uint64_t{1} << 53;
  const char* p = first;
  const bool negative = *p == '-';
  p += negative;
  auto digit = [&] { return static_cast<unsigned>(static_cast<unsigned char>(*p) - '0'); };
  std::uint64_t digits = 0;
  std::size_t count = 0;
  // Past 19 digits the integer may wrap and the text is left to fast_float: a 20th digit tells.
  for (; count < 20 && digit() < 10; ++p, ++count) digits = digits * 10 + digit();
  std::size_t decimals = 0;
  if (*p == '.') {
    ++p;
    for (; count < 20 && digit() < 10; ++p, ++count, ++decimals) digits = digits * 10 + digit();
  }
  if (count == 0 || count > 19 || decimals >= powers_of_ten.size() || digits > exact_limit)
    return nullptr;
  if (*p == 'e' || *p == 'E') return nullptr;
  double exact = static_cast<double>(digits) / powers_of_ten[decimals];
  if (negative) exact = -exact;
  if constexpr (std::is_same_v<T, float>) {
    // Halfway between two floats: the 29 bits a float drops are 1 followed by zeros.
    constexpr std::uint64_t dropped = (std::uint64_t{1} << 29) - 1;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &exact, sizeof(bits));
    if ((bits & dropped) == std::uint64_t{1} << 28) return nullptr;
    value = static_cast<float>(exact);
  } else {
    value = exact;
  }
  return p;
}

// Reads a number written [-]digits[.digits] at the start of [first, last), as most cells of
// measurements are, and returns where it ends; null where the text takes another form or is too
// long. The value is the one fast_float reads from the same text, reached in fewer steps: up to
// 19 digits make an integer that a double holds exactly up to 2^53, and one division by a power
// of ten up to 10^22 (exact as a double) rounds once. A float is that double rounded again, which
// is the nearest float except where the double lies halfway between two floats: those are left to
// fast_float. Near the end of the text the number is read from a copy of its last bytes followed
// by zeros, which no number holds.
template <class T>
const char* read_plain_decimal(const char* first, const char* last, T& value) {
  const auto size = static_cast<std::size_t>(last - first);
  if (size >= plain_decimal_reach) return read_plain_decimal_within_reach(first, value);
  std::array<char, plain_decimal_reach> padded{};
  if (size > 0) std::memcpy(padded.data(), first, size);
  const char* end = read_plain_decimal_within_reach(padded.data(), value);
  return end == nullptr ? nullptr : first + (end - padded.data());
}

// The rarer forms of read_number_prefix, kept out of line so that the common one is read where
// it is called.
const char* read_number_with_fast_float(const char* first, const char* last, float& value);
const char* read_number_with_fast_float(const char* first, const char* last, double& value);

// Reads a number at the start of [first, last) as fast_float does, the common plain form in
// fewer steps; returns where it ends, or null where no number starts there.
template <class T>
const char* read_number_prefix(const char* first, const char* last, T& value) {
  if (const char* end = read_plain_decimal(first, last, value)) return end;
  return read_number_with_fast_float(first, last, value);
}

// A cell's number: optional surrounding white space, an optional sign, digits with an
// optional decimal point and exponent, or nan, inf, infinity in any case. `text` must not be
// empty after trimming (an empty cell is a null, not a bad number).
template <class T>
std::optional<T> parse_number_cell(std::string_view text) {
  text = core::trim(text);
  const char* first = text.data();
  const char* last = first + text.size();
  if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+') ++first;
  T value{};
  if (first == last || read_number_prefix(first, last, value) != last) return std::nullopt;
  if (std::isnan(value) && text.find('(') != std::string_view::npos)
    return std::nullopt;  // "nan(...)"
  return value;
}

}  // namespace trazzo::formats::csv
