#pragma once

#include <fast_float/fast_float.h>

#include <cmath>
#include <optional>
#include <string_view>

namespace trazzo::formats::csv {

inline bool is_cell_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

inline std::string_view trim_cell(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_cell_space(text[first])) ++first;
  while (last > first && is_cell_space(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// A cell's number: optional surrounding white space, an optional sign, digits with an
// optional decimal point and exponent, or nan, inf, infinity in any case. `text` must not be
// empty after trimming (an empty cell is a null, not a bad number).
template <class T>
std::optional<T> parse_number_cell(std::string_view text) {
  text = trim_cell(text);
  const char* first = text.data();
  const char* last = first + text.size();
  if (last - first > 1 && *first == '+' && first[1] != '-' && first[1] != '+') ++first;
  T value{};
  const auto result = fast_float::from_chars(first, last, value);
  if (first == last || result.ec != std::errc() || result.ptr != last) return std::nullopt;
  if (std::isnan(value) && text.find('(') != std::string_view::npos) return std::nullopt;  // "nan(...)"
  return value;
}

}  // namespace trazzo::formats::csv
