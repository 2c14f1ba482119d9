#include "formats/sma/stamps.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

#include "core/strings.hpp"
#include "core/text.hpp"

namespace trazzo::formats::sma {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }
bool date_separator(char c) { return c == '.' || c == '/' || c == '-'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Reads a run of 1 to `max_digits` digits at `pos`.
std::optional<int> number(std::string_view s, std::size_t& pos, std::size_t max_digits,
                          std::size_t* count = nullptr) {
  std::size_t n = 0;
  int value = 0;
  while (pos < s.size() && n < max_digits && digit(s[pos])) {
    value = value * 10 + (s[pos++] - '0');
    ++n;
  }
  if (count) *count = n;
  if (n == 0) return std::nullopt;
  return value;
}

std::size_t skip_blanks(std::string_view s, std::size_t pos) {
  while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  return pos;
}

// The three date parts in the order written, each run of digits with its length.
struct DateParts {
  std::array<int, 3> value{};
  std::array<std::size_t, 3> digits{};
  char separator = 0;
};

std::optional<DateParts> date_parts(std::string_view s, std::size_t& pos) {
  DateParts parts;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= s.size() || !date_separator(s[pos])) return std::nullopt;
      if (i == 1) parts.separator = s[pos];
      ++pos;
    }
    const auto value = number(s, pos, 4, &parts.digits[i]);
    if (!value) return std::nullopt;
    parts.value[i] = *value;
  }
  return parts;
}

}  // namespace

std::optional<StampStyle> declared_style(std::string_view cell) {
  cell = core::trim(cell);
  const std::size_t blank = cell.find(' ');
  const std::string_view date = cell.substr(0, blank);
  // The date: runs of y, m and d letters (either case), each once, between separators.
  std::string order;
  for (std::size_t i = 0; i < date.size();) {
    const char letter = lower(date[i]);
    if (letter != 'y' && letter != 'm' && letter != 'd') return std::nullopt;
    if (order.find(letter) != std::string::npos) return std::nullopt;
    order += letter;
    while (i < date.size() && lower(date[i]) == letter) ++i;
    if (i < date.size() && !date_separator(date[i++])) return std::nullopt;
    if (i == date.size() && date_separator(date.back())) return std::nullopt;
  }
  if (order.size() != 3) return std::nullopt;
  // The time, when there is one: only time letters, separators and blanks.
  if (blank != std::string_view::npos) {
    const std::string_view time = cell.substr(blank);
    constexpr std::string_view allowed = "hHmsSftT:. AMP/";
    if (time.find_first_not_of(allowed) != std::string_view::npos ||
        time.find_first_of("hH") == std::string_view::npos) {
      return std::nullopt;
    }
  }
  StampStyle style{DateOrder::year_month_day, std::string(cell)};
  if (order == "dmy")
    style.order = DateOrder::day_month_year;
  else if (order == "mdy")
    style.order = DateOrder::month_day_year;
  else if (order != "ymd")
    return std::nullopt;
  return style;
}

std::optional<StampStyle> apparent_style(std::string_view cell) {
  cell = core::trim(cell);
  std::size_t pos = 0;
  const auto parts = date_parts(cell, pos);
  if (!parts) return std::nullopt;
  StampStyle style;
  switch (parts->separator) {
    case '/':
      style = {DateOrder::month_day_year, "MM/DD/YYYY"};
      break;
    case '.':
      style = {DateOrder::day_month_year, "DD.MM.YYYY"};
      break;
    default:
      style = {DateOrder::year_month_day, "YYYY-MM-DD"};
      break;
  }
  if (!parse_stamp(cell, style)) return std::nullopt;
  return style;
}

std::optional<std::int64_t> parse_stamp(std::string_view cell, const StampStyle& style) {
  const std::string_view s = core::trim(cell);
  std::size_t pos = 0;
  const auto parts = date_parts(s, pos);
  if (!parts) return std::nullopt;
  std::size_t y = 0, m = 1, d = 2;
  if (style.order == DateOrder::day_month_year) {
    d = 0;
    m = 1;
    y = 2;
  } else if (style.order == DateOrder::month_day_year) {
    m = 0;
    d = 1;
    y = 2;
  }
  if (parts->digits[y] != 4 && parts->digits[y] != 2) return std::nullopt;
  if (parts->digits[m] > 2 || parts->digits[d] > 2) return std::nullopt;
  const int year = parts->digits[y] == 2 ? 2000 + parts->value[y] : parts->value[y];

  int hour = 0, minute = 0, second = 0;
  const std::size_t after_date = pos;
  pos = skip_blanks(s, pos);
  if (pos < s.size()) {
    if (pos == after_date) return std::nullopt;
    const auto h = number(s, pos, 2);
    if (!h || pos >= s.size() || (s[pos] != ':' && s[pos] != '.')) return std::nullopt;
    const char time_separator = s[pos++];
    const auto mi = number(s, pos, 2);
    if (!mi) return std::nullopt;
    hour = *h;
    minute = *mi;
    if (pos < s.size() && s[pos] == time_separator) {
      ++pos;
      const auto se = number(s, pos, 2);
      if (!se) return std::nullopt;
      second = *se;
    }
    pos = skip_blanks(s, pos);
    if (pos < s.size()) {
      const std::string marker(s.substr(pos));
      const bool pm = core::iequals(marker, "PM") || core::iequals(marker, "p.m.");
      const bool am = core::iequals(marker, "AM") || core::iequals(marker, "a.m.");
      if ((!am && !pm) || hour < 1 || hour > 12) return std::nullopt;
      hour = hour % 12 + (pm ? 12 : 0);
    }
  }
  if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{std::chrono::year{year},
                            std::chrono::month{static_cast<unsigned>(parts->value[m])},
                            std::chrono::day{static_cast<unsigned>(parts->value[d])}};
  if (!date.ok()) return std::nullopt;
  return duration_cast<microseconds>(sys_days{date}.time_since_epoch() + hours{hour} +
                                     minutes{minute} + seconds{second})
      .count();
}

std::optional<double> parse_value(std::string_view cell, char decimal,
                                  std::optional<char> thousands) {
  const std::string_view s = core::trim(cell);
  if (s.empty() || core::iequals(s, "nan") || s == "-" || s == "N/A") return std::nullopt;
  std::string text(s);
  if (thousands && *thousands != decimal && text.find(*thousands) != std::string::npos) {
    // "5,200" or "-1.234.567,5": one to three digits, then groups of a mark and three digits.
    const std::size_t sign = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    const std::size_t end = std::min(text.find(decimal, sign), text.size());
    const std::vector<std::string_view> groups =
        core::split(std::string_view(text).substr(sign, end - sign), *thousands);
    bool grouped = groups.size() > 1 && !groups[0].empty() && groups[0].size() <= 3;
    for (std::size_t i = 0; grouped && i < groups.size(); ++i) {
      grouped = (i == 0 || groups[i].size() == 3) &&
                std::all_of(groups[i].begin(), groups[i].end(), digit);
    }
    if (grouped) std::erase(text, *thousands);
  }
  if (decimal != '.') std::replace(text.begin(), text.end(), decimal, '.');
  return core::parse_decimal<double>(text);
}

}  // namespace trazzo::formats::sma
