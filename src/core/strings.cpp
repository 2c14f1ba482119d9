#include "core/strings.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace trazzo::core {

std::string_view trim_unicode_decoded(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end) {
    const auto [code_point, length] = decode_utf8_at(text, begin);
    if (!is_unicode_space(code_point)) break;
    begin += length;
  }
  while (end > begin) {
    // The last sequence starts at most three continuation bytes back.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
      --start;
    const auto [code_point, length] = decode_utf8_at(text, start);
    if (start + length != end || !is_unicode_space(code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t unicode_space_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return 0;
  const auto [code_point, length] = decode_utf8_at(text, pos);
  return is_unicode_space(code_point) ? length : 0;
}

std::size_t unicode_space_before(std::string_view text, std::size_t pos) {
  // A sequence is at most four bytes long.
  for (std::size_t length = 1; length <= 4 && length <= pos; ++length)
    if (unicode_space_at(text, pos - length) == length) return length;
  return 0;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_lower(c);
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return to_lower(x) == to_lower(y);
         });
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && iequals(text.substr(text.size() - suffix.size()), suffix);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace trazzo::core
