#include "formats/csv/separator_line.hpp"

#include <algorithm>

#include "core/strings.hpp"

namespace trazzo::formats::csv {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && core::is_ascii_space(s[i])) ++i;
  return i;
}

// Length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::optional<std::string_view> declared_separator(std::string_view line) {
  std::size_t i = skip_spaces(line, 0);
  if (i < line.size() && line[i] == '"') i = skip_spaces(line, i + 1);
  if (!core::istarts_with(line.substr(i), "sep")) return std::nullopt;
  i += 3;
  i = skip_spaces(line, i);
  if (i >= line.size() || line[i] != '=') return std::nullopt;
  const std::size_t after_equals = i + 1;
  std::size_t end = after_equals;
  while (end < line.size() && !is_line_end(line[end])) ++end;
  const std::size_t first_other = skip_spaces(line.substr(0, end), after_equals);
  if (first_other < end) {
    const std::size_t length =
        std::min(utf8_length(static_cast<unsigned char>(line[first_other])), end - first_other);
    return line.substr(first_other, length);
  }
  if (end > after_equals) return line.substr(end - 1, 1);
  return std::nullopt;
}

std::optional<char> apparent_separator(std::string_view header_line) {
  if (header_line.find(',') != std::string_view::npos) return std::nullopt;
  std::optional<char> likeliest;
  std::size_t most = 0;
  for (char candidate : {';', '\t', '|'}) {
    const auto count =
        static_cast<std::size_t>(std::count(header_line.begin(), header_line.end(), candidate));
    if (count > most) {
      most = count;
      likeliest = candidate;
    }
  }
  return likeliest;
}

}  // namespace trazzo::formats::csv
