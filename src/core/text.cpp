#include "core/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

#include "core/utf8.hpp"

namespace trazzo::core {

std::string elide_middle(std::string_view text, int max_chars) {
  // Byte offsets where code points start, plus the end.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  const auto length = static_cast<long long>(starts.size());
  starts.push_back(text.size());
  if (length <= max_chars) return std::string(text);

  const long long keep = std::max<long long>(max_chars - 3LL, 1);
  const long long head = (keep + 1) / 2;
  const long long tail = keep - head;
  std::string out(text.substr(0, starts[static_cast<std::size_t>(std::min(head, length))]));
  out += "...";
  if (tail > 0) out += text.substr(starts[static_cast<std::size_t>(length - tail)]);
  return out;
}

std::string fit_for_display(std::string_view text) {
  if (text.size() <= max_display_line && is_utf8_strict(text))
    return std::string(text);  // cannot exceed either limit
  std::string out;
  std::size_t chars = 0, line_chars = 0, i = 0;
  const std::size_t scan_end =
      std::min(text.size(), max_display_chars * 4);  // 4 bytes per code point at most
  while (i < scan_end && chars < max_display_chars) {
    if (text[i] == '\n') {
      line_chars = 0;
    } else if (line_chars == max_display_line) {
      out += "...";
      const auto next_line = text.substr(0, scan_end).find('\n', i);
      if (next_line == std::string_view::npos) return out;
      i = next_line;
      continue;
    } else {
      ++line_chars;
    }
    ++chars;
    // A byte that starts no character (a Latin-1 letter in a file's name) shows as one
    // replacement character, and what follows it stays as it is.
    i += append_valid_utf8_at(out, text, i);
  }
  if (i < text.size()) out += "...";
  return out;
}

std::string group_thousands(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text[0] == '+' || text[0] == '-' ||
      text.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  T value{};
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    const std::string copy(text);  // beyond the type's range: infinity or (nearly) zero
    value = static_cast<T>(std::strtod(copy.c_str(), nullptr));
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

template std::optional<float> parse_decimal<float>(std::string_view);
template std::optional<double> parse_decimal<double>(std::string_view);

}  // namespace trazzo::core
