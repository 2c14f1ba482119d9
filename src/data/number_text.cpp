#include "data/number_text.hpp"

#include <fast_float/fast_float.h>

#include <cmath>

#include "core/strings.hpp"

namespace trazzo::data {

namespace {

template <class T>
std::optional<T> parse(std::string_view text) {
  text = core::trim(text);
  const char* first = text.data();
  const char* last = first + text.size();
  // fast_float takes no leading plus; a second sign after it stays an error.
  if (first < last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+')
    ++first;
  if (first == last) return std::nullopt;
  T value{};
  const auto result = fast_float::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
  // fast_float also takes "nan(chars)", which is not a number here.
  if (std::isnan(value) &&
      std::string_view(first, last - first).find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::optional<double> parse_float64(std::string_view text) { return parse<double>(text); }
std::optional<float> parse_float32(std::string_view text) { return parse<float>(text); }

}  // namespace trazzo::data
