#include "formats/excel/number_format.hpp"

#include <chrono>
#include <cmath>

#include "core/strings.hpp"

namespace trazzo::formats::excel {

namespace {

constexpr double seconds_per_day = 86'400.0;
// Serial numbers of 9999-12-31, the last day a workbook can show.
constexpr double last_serial_1900 = 2'958'465.0;
constexpr double last_serial_1904 = last_serial_1900 - 1'462.0;

// "[h]", "[mm]", "[ss]": an elapsed-time token, as opposed to a colour, condition or locale;
// its unit ('h', 'm' or 's'), or 0 for none.
char elapsed_token_unit(std::string_view inside) {
  if (inside.empty()) return 0;
  const char first = core::to_lower(inside.front());
  if (first != 'h' && first != 'm' && first != 's') return 0;
  for (char c : inside) {
    if (core::to_lower(c) != first) return 0;
  }
  return first;
}

// Whether `seconds` of an elapsed time whose first unit in brackets is `unit` is more than a
// clock shows: negative or past a day (24:00:00 is a clock's end of day), or, where the
// minutes or the seconds run on ([mm]:ss, [ss]), minutes or seconds past 59.
bool past_a_clock(char unit, double seconds) {
  if (seconds < 0.0) return true;
  if (unit == 'm') return seconds >= 3'600.0;
  if (unit == 's') return seconds >= 60.0;
  return seconds > seconds_per_day;
}

// Milliseconds-rounded seconds of a day count, so 10:00 comes out as 36000, not 35999.999.
double days_to_seconds(double days) { return std::round(days * seconds_per_day * 1000.0) / 1000.0; }

// The first of the letters d, y, m, h and s (lower case) from `from` on in a format's first
// section, or 0; quoted text is passed over.
char next_code_letter(std::string_view code, std::size_t from) {
  for (std::size_t i = from; i < code.size(); ++i) {
    const char c = core::to_lower(code[i]);
    if (c == ';') return 0;
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return 0;
      i = close;
    } else if (c == 'd' || c == 'y' || c == 'm' || c == 'h' || c == 's') {
      return c;
    }
  }
  return 0;
}

}  // namespace

CellKind kind_of_builtin_format(std::uint32_t format_id) {
  return shown_by_builtin_format(format_id).kind;
}

CellKind kind_of_format_code(std::string_view code) { return shown_by_format_code(code).kind; }

FormatShows shown_by_builtin_format(std::uint32_t format_id) {
  if (format_id == 46) return {CellKind::Duration, 'h'};  // [h]:mm:ss
  if ((format_id >= 14 && format_id <= 17) || (format_id >= 27 && format_id <= 31) ||
      (format_id >= 34 && format_id <= 36) || (format_id >= 50 && format_id <= 58)) {
    return {CellKind::Date};
  }
  // h:mm AM/PM, h:mm:ss AM/PM, h:mm, h:mm:ss, their East Asian forms, mm:ss and mmss.0
  if ((format_id >= 18 && format_id <= 21) || format_id == 32 || format_id == 33 ||
      format_id == 45 || format_id == 47) {
    return {CellKind::TimeOfDay};
  }
  if (format_id == 22) return {CellKind::DateTime};  // m/d/yy h:mm
  return {CellKind::Number};
}

FormatShows shown_by_format_code(std::string_view code) {
  bool has_date = false, has_time = false;
  char elapsed = 0;   // the unit of the first elapsed-time token
  char previous = 0;  // the last of d, y, m, h and s seen
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = core::to_lower(code[i]);
    if (c == ';') break;  // only the first section decides
    if (c == '"') {
      const std::size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is shown or padded as it stands
    } else if (c == '[') {
      const std::size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) break;
      if (!elapsed) elapsed = elapsed_token_unit(code.substr(i + 1, close - i - 1));
      i = close;
    } else if (core::istarts_with(code.substr(i), "general")) {
      i += 6;  // "General"
    } else if (core::istarts_with(code.substr(i), "am/pm")) {
      i += 4;  // the half of the day, not a month
    } else if (core::istarts_with(code.substr(i), "a/p")) {
      i += 2;
    } else if (c == 'm') {
      // Minutes right after an hour or right before seconds, else the month.
      std::size_t end = i;
      while (end < code.size() && core::to_lower(code[end]) == 'm') ++end;
      const char next = next_code_letter(code, end);
      (previous == 'h' || next == 's' ? has_time : has_date) = true;
      previous = 'm';
      i = end - 1;
      continue;
    } else if (c == 'd' || c == 'y') {
      has_date = true;
    } else if (c == 'h' || c == 's') {
      has_time = true;
    }
    if (c == 'd' || c == 'y' || c == 'h' || c == 's') previous = c;
  }
  if (elapsed) return {CellKind::Duration, elapsed};
  if (has_time) return {has_date ? CellKind::DateTime : CellKind::TimeOfDay};
  if (has_date) return {CellKind::Date};
  return {CellKind::Number};
}

std::optional<double> serial_to_epoch_seconds(double serial, DateSystem system) {
  if (!std::isfinite(serial) || serial < 0.0) return std::nullopt;
  double day_zero;  // days from 1970-01-01 to the day numbered 0
  if (system == DateSystem::Excel1904) {
    if (serial > last_serial_1904 + 1.0) return std::nullopt;
    day_zero = -24'107.0;  // 1904-01-01
  } else {
    if (serial > last_serial_1900 + 1.0) return std::nullopt;
    // Day 60 is the 29 February 1900 that never was; days after it are counted from
    // 1899-12-30, days before it from 1899-12-31.
    day_zero = serial < 61.0 ? -25'568.0 : -25'569.0;
  }
  const double days = std::floor(serial);
  return (day_zero + days) * seconds_per_day + days_to_seconds(serial - days);
}

void CellStyles::add_format_code(std::uint32_t format_id, std::string_view code) {
  custom_formats_[format_id] = shown_by_format_code(code);
  style_kinds_.clear();
}

void CellStyles::add_style(std::uint32_t format_id) {
  style_formats_.push_back(format_id);
  style_kinds_.clear();
}

void CellStyles::work_out_style_kinds() const {
  for (const std::uint32_t format_id : style_formats_) {
    const auto custom = custom_formats_.find(format_id);
    style_kinds_.push_back(custom != custom_formats_.end() ? custom->second
                                                           : shown_by_builtin_format(format_id));
  }
}

Cell CellStyles::number_cell(std::uint32_t style, double value) const {
  if (style >= style_formats_.size()) return {CellKind::Number, value, {}};
  const FormatShows shown = style_shown(style);
  const CellKind kind = shown.kind;
  if (kind == CellKind::Duration && std::fabs(value) <= last_serial_1900) {
    const double seconds = days_to_seconds(value);
    return {kind, seconds, {}, past_a_clock(shown.elapsed_unit, seconds)};
  }
  // The time the cell shows: a serial that also holds a day shows only its time. Writers of
  // 1904 workbooks may store a time of day on 1899-12-30, the other system's day 0, which
  // comes before 1904's (-1461.45 for 13:05). A time past its day that no date comes near
  // (1.0 for an end-of-day 24:00:00, 1.5 for 36:00:00) keeps its days.
  constexpr double times_past_a_day = 60.0;  // serials below 1900-03-01
  const double first_time_serial = date_system_ == DateSystem::Excel1904 ? -1'462.0 : 0.0;
  if (kind == CellKind::TimeOfDay && value >= 1.0 && value < times_past_a_day)
    return {kind, days_to_seconds(value), {}};
  if (kind == CellKind::TimeOfDay && value >= first_time_serial && value <= last_serial_1900) {
    // A fraction of a day rounds to at most a whole day, which shows as midnight.
    const double seconds = days_to_seconds(value - std::floor(value));
    return {kind, seconds < seconds_per_day ? seconds : 0.0, {}};
  }
  if (kind == CellKind::Date || kind == CellKind::DateTime) {
    if (auto seconds = serial_to_epoch_seconds(value, date_system_)) return {kind, *seconds, {}};
  }
  return {CellKind::Number, value, {}};
}

}  // namespace trazzo::formats::excel

namespace trazzo::formats::excel {

namespace {

// Reads exactly `digits` decimal digits from the front of `text`.
std::optional<int> take_digits(std::string_view& text, std::size_t digits) {
  if (text.size() < digits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(digits);
  return value;
}

bool take_char(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<Cell> parse_iso_date_time(std::string_view text) {
  using namespace std::chrono;
  const auto y = take_digits(text, 4);
  if (!y || !take_char(text, '-')) return std::nullopt;
  const auto m = take_digits(text, 2);
  if (!m || !take_char(text, '-')) return std::nullopt;
  const auto d = take_digits(text, 2);
  if (!d) return std::nullopt;
  const year_month_day date{year{*y}, month{static_cast<unsigned>(*m)},
                            day{static_cast<unsigned>(*d)}};
  if (!date.ok()) return std::nullopt;
  const double day_seconds =
      static_cast<double>(sys_days(date).time_since_epoch().count()) * seconds_per_day;
  if (text.empty()) return Cell{CellKind::Date, day_seconds, {}};

  if (!take_char(text, 'T') && !take_char(text, ' ')) return std::nullopt;
  const auto hours = take_digits(text, 2);
  if (!hours || !take_char(text, ':')) return std::nullopt;
  const auto minutes = take_digits(text, 2);
  if (!minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  double seconds = *hours * 3600.0 + *minutes * 60.0;
  if (take_char(text, ':')) {
    const auto whole = take_digits(text, 2);
    if (!whole || *whole > 60) return std::nullopt;
    seconds += *whole;
    if (take_char(text, '.')) {
      double scale = 0.1;
      while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
        seconds += (text.front() - '0') * scale;
        scale /= 10.0;
        text.remove_prefix(1);
      }
    }
  }
  take_char(text, 'Z');
  if (!text.empty()) return std::nullopt;
  return Cell{CellKind::DateTime, day_seconds + std::round(seconds * 1000.0) / 1000.0, {}};
}

}  // namespace trazzo::formats::excel
