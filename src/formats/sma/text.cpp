#include "formats/sma/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <unicode/uchar.h>

#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace trazzo::formats::sma::text {
namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

bool is_word(char32_t c) {
  return c == '_' || (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::u32string decode_lossy(std::string_view utf8) {
  const std::vector<char32_t> code_points = core::decode_utf8(utf8);
  return {code_points.begin(), code_points.end()};
}

std::string trim(std::string_view utf8) {
  return core::to_utf8(decode_lossy(core::trim_unicode(utf8)));
}

bool is_integer_text(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), ascii_digit);
}

bool is_float_text(std::string_view text) {
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  if (core::iequals(body, "inf") || core::iequals(body, "nan") || core::iequals(body, "infinity")) {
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
  return core::iequals(text, "true") || core::iequals(text, "false");
}

}  // namespace trazzo::formats::sma::text
