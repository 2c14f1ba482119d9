#pragma once

#include <fast_float/fast_float.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "core/strings.hpp"

namespace trazzo::formats::csv {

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
  const auto result = fast_float::from_chars(first, last, value);
  if (first == last || result.ec != std::errc() || result.ptr != last) return std::nullopt;
  if (std::isnan(value) && text.find('(') != std::string_view::npos)
    return std::nullopt;  // "nan(...)"
  return value;
}

}  // namespace trazzo::formats::csv
