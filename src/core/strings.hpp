#pragma once
// Small text helpers for every folder: white space, trimming, ASCII case, case-insensitive
// comparison and splitting. Case changes touch the ASCII letters only, so that UTF-8 text stays
// valid and does not depend on the process's locale (std::tolower does; embedded Python sets
// it). Case-sensitive prefix and suffix tests are std::string_view's starts_with and ends_with.

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace trazzo::core {

// Space, \t, \n, \v, \f and \r: what std::isspace takes in the "C" locale.
constexpr bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space as Python's str.isspace counts it: the ASCII white space, the separators
// U+001C..U+001F, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and
// U+3000.
constexpr bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// A dash or hyphen of Unicode's class Pd other than ASCII's hyphen-minus (the en and em dashes,
// U+2010 hyphen, the wave dash and the rest), or the minus sign U+2212.
constexpr bool is_wide_dash(char32_t c) {
  return c == 0x058A || c == 0x05BE || c == 0x1400 || c == 0x1806 || (c >= 0x2010 && c <= 0x2015) ||
         c == 0x2E17 || c == 0x2E1A || c == 0x2E3A || c == 0x2E3B || c == 0x2E40 || c == 0x2E5D ||
         c == 0x301C || c == 0x3030 || c == 0x30A0 || c == 0xFE31 || c == 0xFE32 || c == 0xFE58 ||
         c == 0xFE63 || c == 0xFF0D || c == 0x10EAD || c == 0x2212;
}

// A view of `text` (a string or string view of any character type) without the characters at
// either end for which `is_blank` holds.
template <class Text, class IsBlank>
constexpr auto trim_if(const Text& text, IsBlank is_blank) {
  std::basic_string_view<typename Text::value_type> view(text);
  while (!view.empty() && is_blank(view.front())) view.remove_prefix(1);
  while (!view.empty() && is_blank(view.back())) view.remove_suffix(1);
  return view;
}

// `text` without ASCII white space at either end.
constexpr std::string_view trim(std::string_view text) { return trim_if(text, is_ascii_space); }

// trim_unicode of a text that starts or ends in a byte that is not a plain ASCII character.
std::string_view trim_unicode_decoded(std::string_view text);

// UTF-8 `text` without Unicode white space at either end, as Python's str.strip() leaves it.
// A byte that starts no valid sequence counts as no white space. Inline for the cells of a
// column, which nearly all start and end in an ASCII character that is no space: nothing to
// decode.
inline std::string_view trim_unicode(std::string_view text) {
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !is_unicode_space(static_cast<char32_t>(c));
  };
  if (text.empty() || (plain(text.front()) && plain(text.back()))) return text;
  return trim_unicode_decoded(text);
}
// The bytes of the Unicode white space character (is_unicode_space) that starts at `pos` of
// UTF-8 `text`, 0 where none does.
std::size_t unicode_space_at(std::string_view text, std::size_t pos);
// The bytes of the Unicode white space character that ends right before `pos`, 0 where none does.
std::size_t unicode_space_before(std::string_view text, std::size_t pos);

// An ASCII letter of any character type (char, char16_t, char32_t...) lowered or raised; any
// other character as it is.
template <std::integral Char>
constexpr Char to_lower(Char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}
template <std::integral Char>
constexpr Char to_upper(Char c) {
  return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}
// `text` with its ASCII letters lowered or raised; every other byte as it is.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Comparisons that treat ASCII letters of either case alike.
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view text, std::string_view prefix);
bool iends_with(std::string_view text, std::string_view suffix);

// The pieces of `text` between the `separator`s, empty ones included: n separators give n + 1
// pieces, an empty text one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator);

}  // namespace trazzo::core
