#include "formats/sma/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <unicode/uchar.h>

#include "core/text.hpp"
#include "core/utf8.hpp"

namespace trazzo::formats::sma::text {
namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool is_word(char32_t c) {
  return c == '_' || (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::u32string decode_lossy(std::string_view utf8) {
  const std::vector<char32_t> code_points = core::decode_utf8(utf8);
  return {code_points.begin(), code_points.end()};
}

std::string trim(std::string_view utf8) {
  std::size_t first = 0, last = utf8.size();
  while (first < last && static_cast<unsigned char>(utf8[first]) < 0x80 && is_space(utf8[first])) ++first;
  while (last > first && static_cast<unsigned char>(utf8[last - 1]) < 0x80 && is_space(utf8[last - 1])) --last;
  utf8 = utf8.substr(first, last - first);
  const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::string(utf8);
  const std::u32string cps = decode_lossy(utf8);
  std::size_t begin = 0, end = cps.size();
  while (begin < end && is_space(cps[begin])) ++begin;
  while (end > begin && is_space(cps[end - 1])) --end;
  return core::to_utf8(std::u32string_view(cps).substr(begin, end - begin));
}

std::vector<std::string> split(std::string_view line, char separator) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop = line.find(separator, start);
    fields.emplace_back(line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    if (stop == std::string_view::npos) return fields;
    start = stop + 1;
  }
}

bool is_integer_text(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), ascii_digit);
}

bool is_float_text(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "nan") || equals_ignoring_case(body, "infinity")) {
    return true;
  }
  // Only forms with a point or an exponent are floating-point text; "+5" is neither kind.
  if (body.find_first_of(".eE") == std::string_view::npos) return false;
  const bool has_digit = std::any_of(body.begin(), body.end(), ascii_digit);
  const bool all_allowed = std::all_of(body.begin(), body.end(), [](char c) {
    return ascii_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
  });
  return has_digit && all_allowed && core::parse_decimal<double>(text).has_value();
}

bool is_bool_text(std::string_view text) {
  return equals_ignoring_case(text, "true") || equals_ignoring_case(text, "false");
}

}  // namespace trazzo::formats::sma::text
