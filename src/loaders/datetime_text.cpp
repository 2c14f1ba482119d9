#include "loaders/datetime_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/preferences.hpp"
#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "data/repeated_stamps.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {
namespace {

constexpr std::array<std::string_view, 12> month_names = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// The offsets from UTC of the zone abbreviations read: UTC and GMT, the North American and the
// European zones. Ambiguous ones (IST: Irish, Indian or Israeli) are not read.
std::optional<int> zone_offset(std::string_view abbreviation) {
  constexpr int h = 3600;
  static constexpr std::pair<std::string_view, int> zones[] = {
      {"UTC", 0},       {"UT", 0},       {"GMT", 0},          {"Z", 0},
      {"WET", 0},       {"WEST", h},     {"BST", h},          {"CET", h},
      {"CEST", 2 * h},  {"MET", h},      {"MEST", 2 * h},     {"EET", 2 * h},
      {"EEST", 3 * h},  {"MSK", 3 * h},  {"NST", -7 * h / 2}, {"NDT", -5 * h / 2},
      {"AST", -4 * h},  {"ADT", -3 * h}, {"EST", -5 * h},     {"EDT", -4 * h},
      {"CST", -6 * h},  {"CDT", -5 * h}, {"MST", -7 * h},     {"MDT", -6 * h},
      {"PST", -8 * h},  {"PDT", -7 * h}, {"AKST", -9 * h},    {"AKDT", -8 * h},
      {"HST", -10 * h}, {"HDT", -9 * h}};
  for (const auto& [name, offset] : zones)
    if (name == abbreviation) return offset;
  return std::nullopt;
}

class Matcher {
 public:
  explicit Matcher(std::string_view text) : text_(text) {}

  // Reads 1 to max_digits digits (exactly max_digits when exact). Inlined into each stamp's
  // read, a third of a stamp column's load, wherever the compiler would weigh it otherwise.
  [[gnu::always_inline]] std::optional<int> number(std::size_t max_digits, bool exact = false) {
    std::size_t n = 0;
    int value = 0;
    while (n < max_digits && pos_ + n < text_.size() && is_digit(text_[pos_ + n])) {
      value = value * 10 + (text_[pos_ + n] - '0');
      ++n;
    }
    if (n == 0 || (exact && n != max_digits)) return std::nullopt;
    pos_ += n;
    return value;
  }
  [[gnu::always_inline]] bool literal(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return c == ' ' && unicode_blank();
  }
  // A blank between the parts of a stamp may be any Unicode space (a no-break one); kept out of
  // `literal`, which reads every other character of a stamp.
  [[gnu::noinline]] bool unicode_blank() {
    if (pos_ >= text_.size() || static_cast<unsigned char>(text_[pos_]) < 0x80) return false;
    const std::size_t length = core::unicode_space_at(text_, pos_);
    pos_ += length;
    return length > 0;
  }
  std::optional<int> month_name(bool full) {
    for (std::size_t i = 0; i < month_names.size(); ++i) {
      const std::string_view name = full ? month_names[i] : month_names[i].substr(0, 3);
      if (pos_ + name.size() > text_.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < name.size() && same; ++k)
        same = core::to_lower(text_[pos_ + k]) == name[k];
      if (same) {
        pos_ += name.size();
        return static_cast<int>(i) + 1;
      }
    }
    return std::nullopt;
  }
  // AM or PM in any case, also with dots: a.m., a. m., P.M.
  std::optional<bool> am_pm() {
    std::size_t at = pos_;
    const auto next_is = [&](char c) {
      return at < text_.size() && core::to_lower(text_[at]) == c && ++at;
    };
    const bool pm = at < text_.size() && core::to_lower(text_[at]) == 'p';
    if (!next_is(pm ? 'p' : 'a')) return std::nullopt;
    const bool dotted = next_is('.');
    if (dotted) next_is(' ');
    if (!next_is('m')) return std::nullopt;
    if (dotted) next_is('.');
    pos_ = at;
    return pm;
  }
  // A fraction's digits as nanoseconds, at most nine digits counting.
  std::optional<std::int64_t> fraction(std::optional<std::size_t> exact_digits) {
    std::size_t n = 0;
    std::int64_t nanos = 0;
    while (pos_ + n < text_.size() && is_digit(text_[pos_ + n]) &&
           (!exact_digits || n < *exact_digits)) {
      if (n < 9) nanos = nanos * 10 + (text_[pos_ + n] - '0');
      ++n;
    }
    if (n == 0 || (exact_digits && n != *exact_digits)) return std::nullopt;
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
    pos_ += n;
    return nanos;
  }
  std::optional<int> offset_seconds() {
    if (pos_ >= text_.size()) return std::nullopt;
    const char sign = text_[pos_];
    if (sign != '+' && sign != '-') return std::nullopt;
    ++pos_;
    const auto hours = number(2, true);
    if (!hours || *hours > 23) return std::nullopt;
    // Minutes may be left out: "+00" is how PostgreSQL and DuckDB write whole-hour offsets.
    std::optional<int> minutes = 0;
    if (literal(':') || (pos_ < text_.size() && is_digit(text_[pos_]))) minutes = number(2, true);
    if (!minutes || *minutes > 59) return std::nullopt;
    const int seconds = *hours * 3600 + *minutes * 60;
    return sign == '-' ? -seconds : seconds;
  }
  // A zone abbreviation (PST, CET, UTC) as its offset from UTC in seconds.
  std::optional<int> zone_abbreviation() {
    std::size_t n = 0;
    std::string letters;
    while (pos_ + n < text_.size() && n < 5 &&
           std::isalpha(static_cast<unsigned char>(text_[pos_ + n])))
      letters += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[pos_ + n++])));
    if (pos_ + n < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_ + n])))
      return std::nullopt;
    auto offset = zone_offset(letters);
    if (!offset) return offset;
    pos_ += n;
    // UTC or GMT followed by an offset (GMT+01:00), as browsers and Java write a zone: the
    // offset is the zone's.
    if (*offset == 0 && (letters == "UTC" || letters == "GMT") && (at('+') || at('-')))
      if (const auto from_utc = offset_seconds()) offset = from_utc;
    return offset;
  }
  bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

const std::vector<std::string>& builtin_datetime_formats() {
  static const std::vector<std::string> formats = {
      "DT#%Y-%m-%d-%H:%M:%S",   "%d/%m/%Y %I:%M:%S%.f%p", "%d/%m/%Y %I:%M:%S%.f %p",
      "%d/%m/%Y %H:%M:%S%.f",   "%d/%m/%Y %H:%M:%S",      "%d/%m/%Y %I:%M:%S %p",
      "%m/%d/%Y %I:%M:%S%.f%p", "%m/%d/%Y %H:%M:%S%.f",   "%m/%d/%Y %H:%M:%S",
      "%m/%d/%Y %I:%M:%S %p",   "%Y-%m-%d %H:%M:%S%.f",   "%Y-%m-%d %H:%M:%S",
      "%Y/%m/%d %H:%M:%S%.f",   "%Y/%m/%d %H:%M:%S"};
  return formats;
}

namespace {

// The preference formats and their two-digit-year forms, as the settings last held them. A load
// asks for them for every column it looks at: they are made again only once the preference
// changed.
struct ListedFormats {
  std::vector<std::string> formats;          // preference_datetime_formats
  std::vector<std::string> two_digit_years;  // two_digit_year_forms of those
};

std::shared_ptr<const ListedFormats> listed_formats() {
  static std::mutex mutex;
  static core::Json made_from;
  static std::shared_ptr<const ListedFormats> made;
  core::Json stored = core::preferences().get("datetime_formats");
  std::lock_guard lock(mutex);
  if (made && stored == made_from) return made;
  auto listed = std::make_shared<ListedFormats>();
  if (!stored.is_array()) {
    listed->formats = builtin_datetime_formats();
  } else {
    for (const auto& entry : stored)
      if (entry.is_string()) listed->formats.push_back(entry.get<std::string>());
  }
  listed->two_digit_years = two_digit_year_forms(listed->formats);
  made_from = std::move(stored);
  made = std::move(listed);
  return made;
}

}  // namespace

std::shared_ptr<const std::vector<std::string>> preference_datetime_formats() {
  std::shared_ptr<const ListedFormats> listed = listed_formats();
  return {listed, &listed->formats};
}

namespace {

enum DatePart : unsigned char { day = 1, month = 2, year = 4, clock = 8 };
constexpr unsigned char whole_date = day | month | year;

// The parts of a date and a time of day that the directives of `format` read, in one pass,
// each told by a table: a trial of a format asks this for each cell.
unsigned char parts_read(std::string_view format) {
  static constexpr auto parts = [] {
    std::array<unsigned char, 256> part{};
    part['d'] = day;
    part['m'] = part['b'] = part['B'] = month;
    part['Y'] = part['y'] = year;
    part['H'] = part['I'] = part['M'] = part['S'] = part['p'] = part['s'] = clock;
    return part;
  }();
  unsigned char held = 0;
  for (std::size_t at = 0; at + 1 < format.size(); ++at)
    if (format[at] == '%') held |= parts[static_cast<unsigned char>(format[at + 1])];
  return held;
}

// Where the date of a format of a date and a time of day ends: at its first blank, the part
// before it a day, a month and a year and no time of day (%m/%d/%Y %H:%M:%S); npos otherwise.
std::size_t date_part_end(std::string_view format) {
  const std::size_t blank = format.find(' ');
  if (blank == std::string_view::npos) return blank;
  return parts_read(format.substr(0, blank)) == whole_date ? blank : std::string_view::npos;
}

// A cell's text as a stamp: without the blanks around it, also Unicode ones, as loggers that
// write ", " between their fields leave them.
std::string_view stamp_text(std::string_view text) {
  text = core::trim(text);
  if (!text.empty() && (static_cast<unsigned char>(text.front()) >= 0x80 ||
                        static_cast<unsigned char>(text.back()) >= 0x80))
    text = core::trim_unicode(text);
  return text;
}

// `text` read whole with `format`; a format without a date reads a time on 1970-01-01 only
// where `date_needed` is false. With `start_only`, whether `format` reads the start of `text`
// (an instant of nothing), which holds wherever a format that begins with it reads the text.
std::optional<data::Instant> parse_exactly(std::string_view text, std::string_view format,
                                           bool iso_forms, bool date_needed = true,
                                           bool start_only = false) {
  Matcher m(text);
  std::optional<std::int64_t> year;
  std::optional<int> month, day;
  int hour = 0, minute = 0, second = 0, offset = 0;
  std::int64_t nanos = 0;  // of the second
  std::optional<bool> pm;
  bool twelve_hour = false;
  // An ISO 8601 date and time reads with a blank or a T between the two, with Z or an offset
  // for its zone whether the format shows one or not, and as its date alone at midnight: a
  // column may switch between them.
  const bool iso = iso_forms && format.starts_with("%Y-%m-%d") && format.size() > 8 &&
                   (format[8] == ' ' || format[8] == 'T');
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      if (iso && i == 8) {
        if (m.done()) break;
        if (!m.literal(' ') && !m.literal('T')) return std::nullopt;
      } else if (iso && format[i] == 'Z' && !m.literal('Z')) {
        const auto o = m.offset_seconds();
        if (!o) return std::nullopt;
        offset = *o;
      } else if (!(iso && format[i] == 'Z') && !m.literal(format[i])) {
        return std::nullopt;
      }
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    const char d = format[i];
    std::optional<int> v;
    switch (d) {
      case 'Y':
        // Four digits: a year of two is read only by %y, as the C library reads it.
        if (!(v = m.number(4, true))) return std::nullopt;
        year = *v;
        break;
      case 'y':
        if (!(v = m.number(2, true))) return std::nullopt;
        year = *v < 69 ? 2000 + *v : 1900 + *v;
        break;
      case 'm':
        if (!(month = m.number(2))) return std::nullopt;
        break;
      case 'd':
        if (!(day = m.number(2))) return std::nullopt;
        break;
      case 'H':
      case 'I':
        if (!(v = m.number(2))) return std::nullopt;
        hour = *v;
        twelve_hour = d == 'I';
        break;
      case 'M':
        if (!(v = m.number(2))) return std::nullopt;
        minute = *v;
        break;
      case 'S':
        if (!(v = m.number(2))) return std::nullopt;
        second = *v;
        break;
      case 'b':
      case 'B':
        if (!(month = m.month_name(d == 'B'))) return std::nullopt;
        break;
      case 'p':
        if (!(pm = m.am_pm())) return std::nullopt;
        break;
      case 'z': {
        // An ISO stamp that ends before its zone is read as UTC: a column of zoned stamps may
        // hold some that write none.
        if (iso && (m.literal('Z') || m.done())) break;
        const auto o = m.offset_seconds();
        if (!o) return std::nullopt;
        offset = *o;
        break;
      }
      case 'Z': {
        const auto o = m.zone_abbreviation();
        if (!o) return std::nullopt;
        offset = *o;
        break;
      }
      case '%':
        if (!m.literal('%')) return std::nullopt;
        break;
      case '.':
        if (i + 1 < format.size() && format[i + 1] == 'f') {
          ++i;
          if (m.at('.')) {
            m.literal('.');
            const auto f = m.fraction(std::nullopt);
            if (!f) return std::nullopt;
            nanos = *f;
          }
          break;
        }
        return std::nullopt;
      case '3':
      case '6':
      case '9':
        if (i + 1 < format.size() && format[i + 1] == 'f') {
          ++i;
          const auto f = m.fraction(static_cast<std::size_t>(d - '0'));
          if (!f) return std::nullopt;
          nanos = *f;
          break;
        }
        return std::nullopt;
      default:
        return std::nullopt;
    }
  }
  if (start_only) return data::Instant{};
  const auto zoned = [&] {
    return format.find('Z') != std::string_view::npos ||
           format.find("%z") != std::string_view::npos;
  };
  if (iso && !m.done() && !zoned() && !m.literal('Z')) {
    const auto o = m.offset_seconds();
    if (!o) return std::nullopt;
    offset = *o;
  }
  if (!m.done()) return std::nullopt;
  if (!date_needed && !year && !month && !day) {
    year = 1970;
    month = day = 1;
  }
  if (!year || !month || !day) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 ||
      *day > static_cast<int>(days_in_month(*year, *month)))
    return std::nullopt;
  if (twelve_hour || pm) {
    if (hour < 1 || hour > 12) return std::nullopt;
    if (pm) hour = (hour % 12) + (*pm ? 12 : 0);
  }
  // 24:00 ends a day (an hourly series that stamps each hour at its end): the next midnight.
  const bool end_of_day = hour == 24 && !twelve_hour && minute == 0 && second == 0 && nanos == 0;
  if ((hour > 23 && !end_of_day) || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days =
      days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second - offset;
  return data::Instant{seconds * 1'000'000 + nanos / 1000,
                       static_cast<std::uint16_t>(nanos % 1000)};
}

// A stamp that one form of a format does not read exactly, read otherwise: with the ISO forms,
// a date alone of another date and time as its midnight, as an ISO one's is (02/01/2024 of
// %d/%m/%Y %H:%M:%S); an interval as its start, two stamps of the form with " to " between them
// (2021-10-22 00:00:00 to 2021-10-22 00:15:00), or an ISO 8601 one, start/end or start/duration
// (2020-06-01T12:00/2020-06-01T12:01, 2020-06-01T12:00/PT1M).
std::optional<data::Instant> read_short_or_interval(std::string_view text, std::string_view form,
                                                    bool iso_forms, StampText& cell) {
  if (iso_forms)
    if (const std::size_t end = date_part_end(form); end != std::string_view::npos)
      if (auto midnight = parse_exactly(text, form.substr(0, end), false)) return midnight;
  const auto ends = cell.interval_splits().ends(form);
  if (!ends) return std::nullopt;
  const auto start = parse_exactly(ends->first, form, iso_forms);
  if (!start || ends->second.front() == 'P') return start;
  const auto end = parse_exactly(ends->second, form, true);
  if (!end) return std::nullopt;
  // Its earlier instant, whichever end is written first.
  return std::tie(end->micros, end->nanos) < std::tie(start->micros, start->nanos) ? end : start;
}

// parse_datetime where the format as a whole does not read the stamp exactly: as one form read
// otherwise, or for a format of several (whose separator stands in the way of an exact read),
// in the first of its forms that reads it; a stamp with blanks around it, without them. Kept out
// of parse_datetime, whose every stamp that reads exactly, nearly all of a column's, then costs
// one call.
[[gnu::noinline]] std::optional<data::Instant> parse_otherwise(StampText& cell,
                                                               std::string_view format,
                                                               bool iso_forms) {
  const std::string_view text = stamp_text(cell.text());
  if (text.size() != cell.text().size())
    if (auto instant = parse_exactly(text, format, iso_forms)) return instant;
  std::size_t end = format.find(form_separator);
  if (end == std::string_view::npos) return read_short_or_interval(text, format, iso_forms, cell);
  for (std::size_t at = 0;; at = end + form_separator.size()) {
    end = format.find(form_separator, at);
    const std::string_view form = format.substr(at, end == std::string_view::npos ? end : end - at);
    if (auto instant = parse_exactly(text, form, iso_forms)) return instant;
    if (auto instant = read_short_or_interval(text, form, iso_forms, cell)) return instant;
    if (end == std::string_view::npos) return std::nullopt;
  }
}

}  // namespace

bool reads_dates_alone(std::string_view format) { return parts_read(format) == whole_date; }

std::optional<data::Instant> parse_datetime(StampText& text, std::string_view format,
                                            bool iso_forms) {
  // One object returned on every path: the exact read writes it in place, where a copy of it
  // would load it wider than it was stored, a stall on every stamp of a column.
  std::optional<data::Instant> instant = parse_exactly(text.text(), format, iso_forms);
  if (!instant) instant = parse_otherwise(text, format, iso_forms);
  return instant;
}

std::optional<data::Instant> parse_datetime(std::string_view text, std::string_view format,
                                            bool iso_forms) {
  StampText stamp(text);
  return parse_datetime(stamp, format, iso_forms);
}

namespace {

// Whether `format` writes its dates day first (true) or month first (false), where its day and
// month both stand before its year; none otherwise (year first, a month's name).
std::optional<bool> day_before_month(std::string_view format) {
  const std::size_t day = format.find("%d"), month = format.find("%m");
  const std::size_t year = std::min(format.find("%Y"), format.find("%y"));
  if (day == std::string_view::npos || month == std::string_view::npos ||
      year == std::string_view::npos || year < day || year < month)
    return std::nullopt;
  return day < month;
}

}  // namespace

ColumnForms::ColumnForms(FormsFor forms_for, std::string_view format)
    : forms_for_(std::move(forms_for)) {
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t end = std::min(format.find(form_separator, at), format.size());
    if (end > at) forms_.push_back({std::string(format.substr(at, end - at))});
    at = end + form_separator.size();
  }
  given_ = forms_.size();
}

bool ColumnForms::add(std::string_view stamp) {
  constexpr std::size_t most_forms = 4;
  StampText text(stamp);
  const auto reading = std::find_if(forms_.begin(), forms_.end(), [&](const Form& form) {
    return parse_datetime(text, form.format, true).has_value();
  });
  if (reading != forms_.end()) {
    ++reading->reads;
    return true;
  }
  if (forms_.size() >= most_forms) return false;
  for (std::string& format : forms_for_(stamp)) {
    if (!parse_datetime(text, format)) continue;
    // One order of day and month for the column: a date that reads only in the other is none.
    const auto order = day_before_month(format);
    if (order && std::any_of(forms_.begin(), forms_.end(), [&](const Form& form) {
          const auto taken = day_before_month(form.format);
          return taken && *taken != *order;
        }))
      continue;
    forms_.push_back({std::move(format), 1});
    return true;
  }
  return false;
}

std::string ColumnForms::format() const {
  std::vector<Form> taken(forms_.begin() + static_cast<std::ptrdiff_t>(given_), forms_.end());
  std::stable_sort(taken.begin(), taken.end(),
                   [](const Form& a, const Form& b) { return a.reads > b.reads; });
  std::string format;
  const auto append = [&](const Form& form) {
    if (!format.empty()) format.append(form_separator);
    format.append(form.format);
  };
  std::for_each(forms_.begin(), forms_.begin() + static_cast<std::ptrdiff_t>(given_), append);
  std::for_each(taken.begin(), taken.end(), append);
  return format;
}

std::optional<std::string> mixed_forms(
    const std::vector<std::string_view>& stamps,
    const std::function<std::vector<std::string>(std::string_view)>& forms_for, std::size_t few,
    UnreadTexts& unread) {
  ColumnForms forms(forms_for);
  unread = {};
  for (std::size_t i = 0; i < stamps.size(); ++i) {
    if (forms.add(stamps[i])) continue;
    if (unread.count++ == 0) {
      unread.first_row = i;
      unread.first_text = std::string(stamps[i]);
    }
    if (unread.count > few) return std::nullopt;
  }
  if (forms.size() < 2) return std::nullopt;
  return forms.format();
}

bool may_read(std::string_view text, std::string_view format_start) {
  text = stamp_text(text);
  if (parse_exactly(text, format_start, false, true, true)) return true;
  // An interval reads as its start (parse_datetime).
  const std::size_t slash = text.find('/');
  return slash != std::string_view::npos && format_start.find('/') == std::string_view::npos &&
         parse_exactly(text.substr(0, slash), format_start, false, true, true);
}

std::optional<IntervalTo> find_interval_to(std::string_view text) {
  for (std::size_t to = text.find("to", 1); to != std::string_view::npos;
       to = text.find("to", to + 1)) {
    const std::size_t before = core::unicode_space_before(text, to);
    const std::size_t after = core::unicode_space_at(text, to + 2);
    if (before > 0 && after > 0 && to > before) return IntervalTo{to - before, before + 2 + after};
  }
  return std::nullopt;
}

std::optional<WideDash> find_wide_dash(std::string_view text) {
  // Every wide dash is written from one of these first bytes (U+058A to U+10EAD): the search
  // goes from one of them to the next, each found by the C library's search for a byte.
  static constexpr std::string_view first_bytes = "\xD6\xE1\xE2\xE3\xEF\xF0";
  std::array<std::size_t, first_bytes.size()> next{};
  for (std::size_t i = 0; i < first_bytes.size(); ++i) next[i] = text.find(first_bytes[i]);
  for (;;) {
    const auto nearest = std::min_element(next.begin(), next.end());
    const std::size_t at = *nearest;
    if (at == std::string_view::npos) return std::nullopt;
    const auto [code_point, length] = core::decode_utf8_at(text, at);
    if (core::is_wide_dash(code_point)) return WideDash{at, length};
    *nearest = text.find(text[at], at + 1);
  }
}

namespace {

// The separators between an interval's ends that `text` may hold, as IntervalSeparator bits: a
// slash, a byte past ASCII (a wide dash, U+2212, a space before "to"), a hyphen or "to" after a
// blank. Nearly every cell that is not an interval holds none, and the separators' searches
// look only for those it may hold; its blanks are not trimmed first: taking them away takes no
// separator away. A table tells each byte's part and the parts the byte after it may take, so
// that each byte costs one look and no branch on the text.
enum IntervalSeparator : unsigned {
  slash = 1,
  past_ascii = 2,
  hyphen_after_blank = 4,
  to_after_blank = 8,
};

unsigned interval_separators_in(std::string_view text) {
  constexpr unsigned after_blank = hyphen_after_blank | to_after_blank;
  // A byte's part, and the parts that stand only after a blank that the byte lets the next take.
  struct Byte {
    unsigned char part, lets_next_take;
  };
  static constexpr auto bytes = [] {
    std::array<Byte, 256> byte{};
    byte['/'].part = slash;
    for (std::size_t at = 0x80; at < byte.size(); ++at) byte[at].part = past_ascii;
    byte['-'].part = hyphen_after_blank;
    byte['t'].part = to_after_blank;
    for (std::size_t at = 0; at <= ' '; ++at) byte[at].lets_next_take = after_blank;
    return byte;
  }();
  unsigned found = 0, may_take = slash | past_ascii;
  for (const char c : text) {
    const Byte& byte = bytes[static_cast<unsigned char>(c)];
    found |= byte.part & may_take;
    may_take = slash | past_ascii | byte.lets_next_take;
  }
  return found;
}

}  // namespace

IntervalSplits::IntervalSplits(std::string_view text) {
  const unsigned separators = interval_separators_in(text);
  if (separators == 0) return;
  stamp_ = stamp_text(text);
  // "to" after a space past ASCII follows a byte past it.
  if (separators & (to_after_blank | past_ascii)) to_ = find_interval_to(stamp_);
  if (separators & hyphen_after_blank) hyphen_at_ = stamp_.find(interval_hyphen);
  if (separators & past_ascii) dash_ = find_wide_dash(stamp_);
  if (separators & slash) slash_at_ = stamp_.find('/');
}

std::optional<std::pair<std::string_view, std::string_view>> IntervalSplits::ends(
    std::string_view format) const {
  const auto split =
      [&](std::size_t at,
          std::size_t size) -> std::optional<std::pair<std::string_view, std::string_view>> {
    const std::string_view first = stamp_text(stamp_.substr(0, at)),
                           second = stamp_text(stamp_.substr(at + size));
    if (first.empty() || second.empty()) return std::nullopt;
    return std::pair{first, second};
  };
  if (to_ && format.find(interval_to) == std::string_view::npos) return split(to_->at, to_->size);
  if (hyphen_at_ != std::string_view::npos &&
      format.find(interval_hyphen) == std::string_view::npos)
    return split(hyphen_at_, interval_hyphen.size());
  if (dash_ && format.find(stamp_.substr(dash_->at, dash_->size)) == std::string_view::npos)
    return split(dash_->at, dash_->size);
  // ISO 8601: a slash before the end or a duration, where the format holds none.
  if (slash_at_ == std::string_view::npos || format.find('/') != std::string_view::npos)
    return std::nullopt;
  if (slash_at_ == 0 || slash_at_ + 1 == stamp_.size()) return std::nullopt;
  return std::pair{stamp_.substr(0, slash_at_), stamp_.substr(slash_at_ + 1)};
}

std::optional<std::pair<std::string_view, std::string_view>> interval_ends(
    std::string_view text, std::string_view format) {
  return IntervalSplits(text).ends(format);
}

std::optional<std::string_view> interval_start(std::string_view text) {
  const auto ends = interval_ends(text);
  if (!ends) return std::nullopt;
  // A slash is an interval's only where a year comes first: four digits and a hyphen.
  const std::string_view first = ends->first;
  const bool iso_date = first.size() > 5 && first[4] == '-' &&
                        std::all_of(first.begin(), first.begin() + 4, is_digit);
  if (stamp_text(text).find('/') == first.size() && !iso_date) return std::nullopt;
  return first;
}

std::string interval_note(std::string_view interval) {
  // Written end first where the form that reads its first end reads a later instant there.
  bool end_first = false;
  if (const auto ends = interval_ends(interval); ends && ends->second.front() != 'P')
    for (const std::string& form : known_forms(ends->first))
      if (const auto first = parse_exactly(ends->first, form, true)) {
        const auto second = parse_exactly(ends->second, form, true);
        end_first = second &&
                    std::tie(second->micros, second->nanos) < std::tie(first->micros, first->nanos);
        break;
      }
  return end_first ? fmt::format(
                         "each time is an interval ('{}'), its end written first: read as its "
                         "earlier instant",
                         interval)
                   : fmt::format("each time is an interval ('{}'), read as its start", interval);
}

const std::vector<std::string>& time_of_day_formats() {
  static const std::vector<std::string> formats = {
      "%H:%M:%S",     "%H:%M:%S%.f",    "%H:%M",          "%I:%M:%S %p",   "%I:%M:%S%.f %p",
      "%I:%M:%S%p",   "%I:%M:%S%.f%p",  "%I:%M %p",       "%H:%M:%S%.f%z", "%H:%M:%S%.fZ",
      "%H:%M:%S:%3f", "%H%M%S",         "%H:%M:%S%.f %Z", "%H:%M %Z",      "%H-%M-%S",
      "%I:%M%p",      "%H:%M:%S%.f %z", "%H%M%SZ"};
  return formats;
}

namespace {

constexpr std::array<const char*, 20> candidate_dates = {
    "%d/%m/%Y", "%m/%d/%Y", "%Y-%m-%d", "%Y/%m/%d", "%d-%m-%Y",  "%m-%d-%Y", "%d.%m.%Y",
    "%Y.%m.%d", "%d-%b-%Y", "%d %b %Y", "%d-%b-%y", "%b %d, %Y", "%d %B %Y", "%B %d, %Y",
    "%d/%m/%y", "%m/%d/%y", "%d-%m-%y", "%m-%d-%y", "%d.%m.%y",  "%Y%m%d"};
constexpr std::array<const char*, 5> candidate_separators = {" ", "T", ", ", "_", "-"};

// Each candidate date with each separator and time of day, then each date alone.
const std::vector<std::string>& candidate_formats() {
  static const std::vector<std::string> formats = [] {
    std::vector<std::string> out;
    for (const char* d : candidate_dates)
      for (const char* s : candidate_separators)
        for (const auto& t : time_of_day_formats()) out.push_back(std::string(d) + s + t);
    for (const char* d : candidate_dates) out.emplace_back(d);
    return out;
  }();
  return formats;
}

}  // namespace

std::vector<const std::string*> candidate_forms(std::string_view text) {
  const std::vector<std::string>& formats = candidate_formats();
  const std::size_t times = time_of_day_formats().size();
  std::vector<const std::string*> out;
  std::array<bool, candidate_dates.size()> date_reads{};
  for (std::size_t d = 0; d < candidate_dates.size(); ++d) {
    date_reads[d] = may_read(text, candidate_dates[d]);
    if (!date_reads[d]) continue;
    for (std::size_t s = 0; s < candidate_separators.size(); ++s) {
      const std::size_t first = (d * candidate_separators.size() + s) * times;
      const std::string& format = formats[first];
      if (!may_read(text,
                    std::string_view(format).substr(
                        0, std::strlen(candidate_dates[d]) + std::strlen(candidate_separators[s]))))
        continue;
      for (std::size_t t = 0; t < times; ++t) out.push_back(&formats[first + t]);
    }
  }
  const std::size_t alone = candidate_dates.size() * candidate_separators.size() * times;
  for (std::size_t d = 0; d < candidate_dates.size(); ++d)
    if (date_reads[d]) out.push_back(&formats[alone + d]);
  return out;
}

std::vector<std::string> known_forms(std::string_view text,
                                     const std::optional<std::string>& extra_format) {
  std::vector<std::string> forms = series_formats(extra_format);
  for (const std::string* format : candidate_forms(text)) forms.push_back(*format);
  return forms;
}

std::optional<std::pair<std::string_view, std::string_view>> day_interval_parts(
    std::string_view text) {
  const auto to = find_interval_to(text);
  std::size_t split = to ? to->at : std::string_view::npos, after = to ? to->at + to->size : 0;
  if (const auto dash = find_wide_dash(text); dash && split == std::string_view::npos) {
    split = dash->at;
    after = dash->at + dash->size;
  }
  if (split == std::string_view::npos) {
    split = text.find('-');
    after = split + 1;
  }
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view start = core::trim(text.substr(0, split));
  const std::string_view end = core::trim(text.substr(after));
  if (start.empty() || end.empty()) return std::nullopt;
  return std::pair{start, end};
}

std::optional<std::int64_t> TimeOfDayText::in(std::string_view format) {
  auto instant = parse_exactly(text_, format, false, false);
  // An interval of the day, two times in the form, as its start.
  if (!instant && format.find('-') == std::string_view::npos) {
    if (!parts_) parts_ = day_interval_parts(text_);
    if (const auto& parts = *parts_; parts && parse_exactly(parts->second, format, false, false))
      instant = parse_exactly(parts->first, format, false, false);
  }
  if (!instant) return std::nullopt;
  return instant->micros * 1000 + instant->nanos;
}

bool parses_with(const std::vector<std::string>& values, std::string_view format) {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (!parse_datetime(values[i], format, i > 0)) return false;
  return true;
}

std::vector<std::string> series_formats(const std::optional<std::string>& extra_format) {
  std::vector<std::string> formats;
  if (extra_format && !extra_format->empty()) formats.push_back(*extra_format);
  const auto listed = preference_datetime_formats();
  formats.insert(formats.end(), listed->begin(), listed->end());
  return formats;
}

std::vector<std::string> two_digit_year_forms(const std::vector<std::string>& formats) {
  std::vector<std::string> forms;
  for (const auto& format : formats) {
    const std::size_t at = format.find("%Y");
    if (at == std::string::npos) continue;
    std::string form = format;
    form[at + 1] = 'y';
    if (std::find(formats.begin(), formats.end(), form) == formats.end() &&
        std::find(forms.begin(), forms.end(), form) == forms.end())
      forms.push_back(std::move(form));
  }
  return forms;
}

namespace {

// The formats parse_datetime_series tries, in order: the listed ones (series_formats), then the
// two-digit-year forms of all of them that none of them is. Views into the preference's formats
// as made once per change; the extra format and its form are the only strings made per call.
class ReadingFormats {
 public:
  explicit ReadingFormats(const std::optional<std::string>& extra_format)
      : listed_(listed_formats()) {
    const std::vector<std::string>& listed = listed_->formats;
    const auto is_listed = [&](std::string_view format) {
      return std::find(listed.begin(), listed.end(), format) != listed.end();
    };
    if (extra_format && !extra_format->empty()) extra_ = *extra_format;
    if (const std::size_t at = extra_.find("%Y"); at != std::string::npos) {
      extra_form_ = extra_;
      extra_form_[at + 1] = 'y';
      if (is_listed(extra_form_)) extra_form_.clear();
    }
    order_.reserve(1 + listed.size() + 1 + listed_->two_digit_years.size());
    if (!extra_.empty()) order_.push_back(extra_);
    order_.insert(order_.end(), listed.begin(), listed.end());
    if (!extra_form_.empty()) order_.push_back(extra_form_);
    for (const std::string& form : listed_->two_digit_years)
      if (form != extra_ && form != extra_form_) order_.push_back(form);
  }
  ReadingFormats(const ReadingFormats&) = delete;
  ReadingFormats& operator=(const ReadingFormats&) = delete;

  const std::vector<std::string_view>& all() const { return order_; }

 private:
  std::shared_ptr<const ListedFormats> listed_;
  std::string extra_, extra_form_;  // the views point at them: the object never moves
  std::vector<std::string_view> order_;
};

}  // namespace

TimeParseError unread_datetime_column(std::size_t tried, std::string_view first) {
  return TimeParseError("Could not parse datetime column. Tried " + std::to_string(tried) +
                        " formats. Sample: '" + std::string(first) + "'");
}

namespace {

// Where `text` first holds a six-digit fraction written after a colon before AM or PM
// (02:07:09:123456PM): the place of that colon.
std::optional<std::size_t> colon_fraction_at(std::string_view text) {
  constexpr std::size_t digits = 6;
  for (std::size_t at = 0; at + digits + 2 < text.size(); ++at) {
    if (text[at] != ':') continue;
    const std::string_view fraction = text.substr(at + 1, digits);
    if (!std::all_of(fraction.begin(), fraction.end(), is_digit)) continue;
    const char half = core::to_lower(text[at + digits + 1]);
    if ((half == 'a' || half == 'p') && core::to_lower(text[at + digits + 2]) == 'm') return at;
  }
  return std::nullopt;
}

}  // namespace

bool needs_fraction_dot(const data::Column& text) {
  return text.size() > 0 && text.is_valid(0) && colon_fraction_at(text.strings()[0]);
}

namespace {

// Whether a stamp ends in its zone: a Z, or an offset after its clock (+01, +0100, +01:00).
bool ends_in_zone(std::string_view stamp) {
  if (stamp.ends_with('Z')) return true;
  for (const std::size_t from_end : {3, 5, 6})
    if (stamp.size() > from_end)
      if (const std::size_t at = stamp.size() - from_end;
          (stamp[at] == '+' || stamp[at] == '-') && stamp.find(':') < at)
        return true;
  return false;
}

}  // namespace

bool stamp_writes_zone(std::string_view stamp) {
  // No stamp of one instant is longer: a longer text may be an interval, whose start tells it.
  constexpr std::size_t longest_instant = 30;
  if (stamp.size() > longest_instant)
    if (const auto start = interval_start(stamp)) stamp = *start;
  return ends_in_zone(stamp);
}

std::string with_fraction_dot(std::string_view text) {
  std::string repaired(text);
  if (const auto at = colon_fraction_at(text)) repaired[*at] = '.';
  return repaired;
}

namespace {

// read_stamp of a reading given as its parts, which a caller trying many formats need not copy.
std::optional<data::Instant> read_stamp_in(StampText& text, std::string_view format,
                                           bool fraction_dot, bool iso_forms) {
  if (!fraction_dot) return parse_datetime(text, format, iso_forms);
  return parse_datetime(with_fraction_dot(text.text()), format, iso_forms);
}

}  // namespace

std::optional<data::Instant> read_stamp(std::string_view text, const StampReading& reading,
                                        bool iso_forms) {
  StampText stamp(text);
  return read_stamp_in(stamp, reading.format, reading.fraction_dot, iso_forms);
}

bool is_cut_stamp(std::string_view text, std::string_view whole, const StampReading& reading) {
  if (text.empty() || text.size() >= whole.size()) return false;
  std::string completed(text);
  completed.append(whole.substr(text.size()));
  if (!read_stamp(completed, reading)) return false;
  // A shorter stamp that reads is cut only where the cut split a number or left the date
  // without its time: one that ends where the whole stamp goes on with a fraction or a zone is
  // complete.
  const char next = whole[text.size()];
  return !read_stamp(text, reading) || (is_digit(text.back()) && is_digit(next)) || next == ' ' ||
         next == 'T';
}

namespace {

// A column's stamps read in one format, one after another: the first that reads does so
// exactly, and those after it in the ISO forms too (parse_datetime). Before it, a date alone
// reads as its midnight where the format is of a date and a time (an ISO 8601 one, or one whose
// date ends at a blank): a midnight written short in the first row, which leaves the choice of
// the format to the rows after it.
class StampsInOrder {
 public:
  StampsInOrder(std::string_view format, bool fraction_dot)
      : format_(format),
        fraction_dot_(fraction_dot),
        date_end_(is_iso_date_and_time(format) ? 8 : date_part_end(format)) {}
  std::optional<data::Instant> read(StampText& stamp) {
    // Once a stamp has read exactly, a text reads alike every time: one as the last is not read
    // again (its text lives as long as the column read).
    if (exact_)
      return repeated_.read(stamp.text(), true, [&](std::string_view) {
        return read_stamp_in(stamp, format_, fraction_dot_, true);
      });
    if (auto instant = read_stamp_in(stamp, format_, fraction_dot_, false)) {
      exact_ = true;
      return instant;
    }
    if (date_end_ == std::string_view::npos) return std::nullopt;
    auto midnight = parse_exactly(stamp.text(), format_.substr(0, date_end_), false);
    dates_alone_ = dates_alone_ || midnight.has_value();
    return midnight;
  }
  // Whether the stamps read were all dates alone: the format of a date and time reads none.
  bool dates_alone_only() const { return dates_alone_ && !exact_; }
  // Whether a stamp has read exactly: from then on a text reads alike wherever it stands.
  bool exact() const { return exact_; }

 private:
  static bool is_iso_date_and_time(std::string_view format) {
    return format.starts_with("%Y-%m-%d") && format.size() > 8 &&
           (format[8] == ' ' || format[8] == 'T');
  }
  std::string_view format_;
  bool fraction_dot_;
  std::size_t date_end_;  // of the format's date, where a date alone reads as its midnight
  bool exact_ = false;    // a stamp has read exactly
  bool dates_alone_ = false;
  data::RepeatedStamps repeated_;  // used once exact_ holds
};

}  // namespace

std::optional<StampReading> series_reading(const data::Column& text,
                                           const std::optional<std::string>& extra_format,
                                           UnreadTexts* unread) {
  const bool fraction_dot = needs_fraction_dot(text);
  const data::StringValues& values = text.strings();
  const ReadingFormats formats(extra_format);
  // The values as the formats read them, one after another from the first: each made where a
  // format first reads it, so that the formats that try a value find where it splits as an
  // interval once.
  std::vector<StampText> cells;
  const auto cell = [&](std::size_t i) -> StampText& {
    while (cells.size() <= i) cells.emplace_back(values[cells.size()]);
    return cells[i];
  };
  // The values `format` does not read, counted until more than `few` of them count (`counted`);
  // the text of the first is copied only by a caller that keeps it. `looked_at` takes how many
  // values were read. Given `other`, `format` with its day and month the other way round, a value
  // that it reads does not count: two exports appended in the two orders.
  std::size_t looked_at = 0;
  std::size_t counted = 0;
  const auto missed_by = [&](std::string_view format, std::size_t few,
                             const std::optional<std::string>& other = std::nullopt) {
    UnreadTexts missed;
    StampsInOrder stamps(format, fraction_dot);
    looked_at = 0;
    counted = 0;
    for (std::size_t i = 0; i < values.size() && counted <= few; ++i) {
      if (!text.is_valid(i)) continue;
      ++looked_at;
      if (stamps.read(cell(i))) continue;
      if (missed.count++ == 0) missed.first_row = i;
      if (!other || !read_stamp(values[i], {*other, fraction_dot})) ++counted;
    }
    if (stamps.dates_alone_only()) counted = missed.count = values.size() - text.null_count();
    return missed;
  };
  for (const std::string_view format : formats.all())
    if (missed_by(format, 0).count == 0) return StampReading{std::string(format), fraction_dot};
  if (!unread) return std::nullopt;
  const std::size_t present = values.size() - text.null_count();
  const std::size_t few = few_unread(present);
  // Whether `other` reads one of the values that `format` does not: looked for only where a
  // format is taken with rows unread, so that a column of other things costs no second reading.
  const auto other_reads_a_miss = [&](std::string_view format, const std::string& other) {
    StampsInOrder stamps(format, fraction_dot);
    for (std::size_t i = 0; i < values.size(); ++i)
      if (text.is_valid(i) && !stamps.read(cell(i)) && read_stamp(values[i], {other, fraction_dot}))
        return true;
    return false;
  };
  // `format`, which leaves `missed` unread, else where it leaves rows that its other order reads
  // (two exports appended in the two orders) and that order leaves fewer over the whole column,
  // or as many read day first, that order: the rows the one taken does not read are rows without
  // a time.
  const auto taken = [&](std::string_view format, UnreadTexts missed) {
    std::string reading(format);
    if (const auto other = missed.count > 0 ? other_date_order(format) : std::nullopt;
        other && other_reads_a_miss(format, *other)) {
      const std::size_t up_to = *DayOrMonthFirst::most_unread_of_other_order(*other, missed.count);
      if (UnreadTexts other_missed = missed_by(*other, up_to); counted <= up_to) {
        reading = *other;
        missed = other_missed;
      }
    }
    if (missed.count > 0) missed.first_text = std::string(values[missed.first_row]);
    *unread = std::move(missed);
    return StampReading{std::move(reading), fraction_dot};
  };
  // Whether every format missed each of the first values past a few: none reads any of them, so
  // neither does a mix of the formats.
  bool first_values_unread = true;
  // The formats that read some of the values they looked at and have an other order: those that
  // may read the column with the rows of the other order left out.
  std::vector<std::pair<std::string_view, std::string>> with_other_order;
  for (const std::string_view format : formats.all()) {
    UnreadTexts missed = missed_by(format, few);
    if (counted <= few && missed.count < present) return taken(format, std::move(missed));
    first_values_unread = first_values_unread && missed.count > few && looked_at == few + 1;
    if (missed.count < looked_at)
      if (auto other = other_date_order(format)) with_other_order.emplace_back(format, *other);
  }
  // A format that leaves a few unread comes before one that leaves the rows of the other order.
  for (const auto& [format, other] : with_other_order)
    if (UnreadTexts missed = missed_by(format, few, other);
        counted <= few && missed.count < present)
      return taken(format, std::move(missed));
  // Rows in several of the forms read (a re-save that left the seconds off some, two exports
  // appended): each read in its own.
  if (fraction_dot || first_values_unread) return std::nullopt;
  std::vector<std::string_view> stamps;
  stamps.reserve(present);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (text.is_valid(i)) stamps.push_back(values[i]);
  UnreadTexts in_none;
  const auto mixed = mixed_forms(
      stamps,
      [&](std::string_view) {
        return std::vector<std::string>(formats.all().begin(), formats.all().end());
      },
      few, in_none);
  if (!mixed) return std::nullopt;
  UnreadTexts missed = missed_by(*mixed, few);
  if (missed.count > few) return std::nullopt;
  if (missed.count > 0) missed.first_text = std::string(values[missed.first_row]);
  *unread = std::move(missed);
  return StampReading{*mixed, fraction_dot};
}

std::optional<std::string> covering_format(const data::Column& text,
                                           const std::optional<std::string>& extra_format) {
  if (needs_fraction_dot(text)) return std::nullopt;
  const data::StringValues& values = text.strings();
  // The form of the first stamp: the one given, else the first of the formats that reads it.
  std::string first_form = extra_format.value_or("");
  const ReadingFormats formats(extra_format);
  for (std::size_t i = 0; i < values.size() && first_form.empty(); ++i) {
    if (!text.is_valid(i)) continue;
    StampText stamp(values[i]);
    const auto reading = std::find_if(
        formats.all().begin(), formats.all().end(),
        [&](std::string_view format) { return parse_datetime(stamp, format).has_value(); });
    if (reading == formats.all().end()) return std::nullopt;
    first_form = *reading;
  }
  if (first_form.empty()) return std::nullopt;
  ColumnForms forms([&](std::string_view stamp) { return known_forms(stamp, extra_format); },
                    first_form);
  const std::size_t few = few_unread(values.size() - text.null_count());
  std::size_t unread = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (text.is_valid(i) && !forms.add(values[i]) && ++unread > few) return std::nullopt;
  if (forms.taken() == 0) return std::nullopt;
  return forms.format();
}

data::ColumnPtr parse_datetime_series(const data::Column& text,
                                      const std::optional<std::string>& extra_format,
                                      UnreadTexts* unread, std::string* read_in_format,
                                      data::StampZones* zones) {
  const ReadingFormats formats(extra_format);
  const data::StringValues& values = text.strings();
  const std::size_t n = values.size();
  std::vector<std::string> repaired;
  const auto value_at = [&](std::size_t i) -> std::string_view {
    return repaired.empty() ? values[i] : std::string_view(repaired[i]);
  };
  if (needs_fraction_dot(text)) {
    repaired.reserve(n);
    for (std::size_t i = 0; i < n; ++i) repaired.push_back(with_fraction_dot(values[i]));
  }

  // The column read in `format`, none where more than `few` present values do not read; those
  // that do not are gaps, counted in `missed`. The rows up to the first stamp that reads exactly
  // are read one after another (a date alone before it may read as its midnight); after it each
  // text reads alike wherever it stands, and the rows are read in blocks on every core.
  const auto read_in = [&](std::string_view format, std::size_t few,
                           UnreadTexts& missed) -> data::ColumnPtr {
    // The rows from `begin` to `end` read by `stamps`, each row's stamp (none where a present
    // value does not read) given to `put` and those that do not read counted in `unread`, until
    // more than `few` do not or, `until_exact`, a stamp has read exactly: the row reached.
    const auto read_rows = [&](StampsInOrder& stamps, std::size_t begin, std::size_t end,
                               UnreadTexts& unread, data::StampZones& read_zones, bool until_exact,
                               auto&& put) {
      for (std::size_t i = begin; i < end; ++i) {
        if ((until_exact && stamps.exact()) || unread.count > few) return i;
        if (!text.is_valid(i)) {
          put(i, data::Instant{});
          continue;
        }
        StampText stamp(value_at(i));
        const auto parsed = stamps.read(stamp);
        if (!parsed && unread.count++ == 0) unread.first_row = i;
        if (parsed) read_zones.count(stamp_writes_zone(core::trim(values[i])), values[i], i);
        put(i, parsed);
      }
      return end;
    };
    StampsInOrder first_stamps(format, false);  // a fraction's dot was given above
    std::vector<std::optional<data::Instant>> first_rows;
    data::StampZones zones_read;
    const std::size_t exact_from =
        read_rows(first_stamps, 0, n, missed, zones_read, true,
                  [&](std::size_t, const std::optional<data::Instant>& stamp) {
                    first_rows.push_back(stamp);
                  });
    if (first_stamps.dates_alone_only() || missed.count > few) return nullptr;
    std::vector<data::DatetimeMicros> micros(n);
    std::vector<std::uint16_t> nanos(n);
    std::vector<std::uint8_t> read(n, 1);  // whether a present value read
    const auto put = [&](std::size_t i, const std::optional<data::Instant>& stamp) {
      read[i] = stamp.has_value();
      if (!stamp) return;
      micros[i] = stamp->micros;
      nanos[i] = stamp->nanos;
    };
    for (std::size_t i = 0; i < exact_from; ++i) put(i, first_rows[i]);
    constexpr std::size_t block_rows = std::size_t{1} << 16;
    const std::size_t blocks = (n - exact_from + block_rows - 1) / block_rows;
    std::vector<UnreadTexts> unread(blocks);
    std::vector<data::StampZones> block_zones(blocks);
    std::atomic<std::size_t> unread_count = missed.count;
    tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      if (unread_count > few) return;
      StampsInOrder stamps = first_stamps;
      const std::size_t begin = exact_from + b * block_rows;
      read_rows(stamps, begin, std::min(n, begin + block_rows), unread[b], block_zones[b], false,
                put);
      unread_count += unread[b].count;
    });
    if (unread_count > few) return nullptr;
    for (const UnreadTexts& block : unread) {
      if (block.count && missed.count == 0) missed.first_row = block.first_row;
      missed.count += block.count;
    }
    for (const data::StampZones& block : block_zones) zones_read.add(block);
    if (missed.count) missed.first_text = std::string(values[missed.first_row]);
    data::DatetimeValues out;
    out.micros = std::move(micros);
    if (std::any_of(nanos.begin(), nanos.end(), [](std::uint16_t nano) { return nano != 0; }))
      out.nanos = std::move(nanos);
    data::Validity validity(text.validity());
    if (missed.count) {
      if (validity.empty()) validity.assign(n, 1);
      for (std::size_t i = 0; i < n; ++i) validity[i] &= read[i];
    }
    if (read_in_format) *read_in_format = format;
    const data::TimeKind kind = zoned_where_read({.of = data::TimeKind::Of::DateTime}, zones_read);
    if (zones) *zones = std::move(zones_read);
    return data::make_column(std::move(out), std::move(validity), data::Measure::Number, kind);
  };
  for (const std::string_view format : formats.all()) {
    UnreadTexts none;
    if (auto column = read_in(format, 0, none)) return column;
  }
  // Rows further down in forms that the first one does not read (a re-save that left the
  // seconds off some, an export appended): each read in its own.
  if (unread)
    if (const auto forms = covering_format(text, extra_format)) {
      UnreadTexts missed;
      if (auto column = read_in(*forms, n, missed)) {
        *unread = std::move(missed);
        return column;
      }
    }
  if (unread)
    if (const auto reading = series_reading(text, extra_format, unread)) {
      UnreadTexts missed;
      return read_in(reading->format, unread->count, missed);
    }
  throw unread_datetime_column(series_formats(extra_format).size(),
                               n > 0 && text.is_valid(0) ? value_at(0) : std::string_view("None"));
}

namespace {

bool before(const data::Instant& a, const data::Instant& b) {
  return a.micros < b.micros || (a.micros == b.micros && a.nanos < b.nanos);
}

// A step of time as a user reads it: "28 days", "15 min", "82 s".
std::string step_text(std::int64_t micros) {
  const double seconds = static_cast<double>(micros) / 1e6;
  if (seconds >= 86400) {
    const std::string days = fmt::format("{:.3g}", seconds / 86400);
    return days + (days == "1" ? " day" : " days");
  }
  if (seconds >= 3600) return fmt::format("{:.3g} h", seconds / 3600);
  if (seconds >= 60) return fmt::format("{:.3g} min", seconds / 60);
  return fmt::format("{:.3g} s", seconds);
}

}  // namespace

DayOrMonthFirst::DayOrMonthFirst(std::string day_first, std::string month_first,
                                 bool fraction_dot) {
  day_.reading = {std::move(day_first), fraction_dot};
  month_.reading = {std::move(month_first), fraction_dot};
}

void DayOrMonthFirst::add_to(Form& form, std::string_view stamp,
                             const std::function<bool(const StampReading&)>& cut_short) {
  if (!form.reads) return;
  const auto instant = read_stamp(stamp, form.reading, !first_);
  if (!instant) {
    form.reads = cut_short && cut_short(form.reading);
    if (!form.reads && &form == &day_ && unread_.empty()) unread_ = std::string(stamp);
    return;
  }
  take(form, *instant);
}

void DayOrMonthFirst::take(Form& form, const data::Instant& instant) {
  if (form.last) {
    if (before(instant, *form.last)) form.in_order = false;
    form.largest_step = std::max(form.largest_step, instant.micros - form.last->micros);
  }
  if (!form.first) form.first = instant;
  form.last = instant;
}

void DayOrMonthFirst::add_read(const data::Instant& day_first, const data::Instant& month_first) {
  if (day_.reads) take(day_, day_first);
  if (month_.reads) take(month_, month_first);
  first_ = false;
}

void DayOrMonthFirst::add_read(const std::optional<data::Instant>& day_first,
                               const std::optional<data::Instant>& month_first,
                               std::string_view stamp) {
  if (day_.reads && day_first) {
    take(day_, *day_first);
  } else if (day_.reads) {
    day_.reads = false;
    if (unread_.empty()) unread_ = std::string(stamp);
  }
  if (month_.reads) {
    if (month_first)
      take(month_, *month_first);
    else
      month_.reads = false;
  }
  first_ = false;
}

void DayOrMonthFirst::add(std::string_view stamp,
                          const std::function<bool(const StampReading&)>& cut_short) {
  add_to(day_, stamp, cut_short);
  add_to(month_, stamp, cut_short);
  first_ = false;
}

bool DayOrMonthFirst::day_first_stays() const {
  // Month first out of order is still taken where a stamp further down reads day first no more.
  return !month_.reads;
}

DayOrMonthFirst DayOrMonthFirst::later_part() const {
  DayOrMonthFirst part(day_.reading.format, month_.reading.format, day_.reading.fraction_dot);
  part.first_ = false;
  return part;
}

// As add_to with each stamp `later` read in turn: a form that no longer reads takes none.
void DayOrMonthFirst::join_form(Form& form, const Form& later) {
  if (!form.reads) return;
  if (form.last && later.first) {
    if (before(*later.first, *form.last)) form.in_order = false;
    form.largest_step = std::max(form.largest_step, later.first->micros - form.last->micros);
  }
  form.in_order = form.in_order && later.in_order;
  form.largest_step = std::max(form.largest_step, later.largest_step);
  if (!form.first) form.first = later.first;
  if (later.last) form.last = later.last;
  form.reads = later.reads;
}

void DayOrMonthFirst::join(const DayOrMonthFirst& later) {
  if (day_.reads) unread_ = later.unread_;
  join_form(day_, later.day_);
  join_form(month_, later.month_);
}

std::optional<DayOrMonthFirst::MonthFirst> DayOrMonthFirst::month_first() const {
  if (day_first_stays()) return std::nullopt;
  const std::string& format = month_.reading.format;
  if (!day_.reads) return day_first_unread(format, unread_);
  if (!month_.in_order) return std::nullopt;
  if (!day_.in_order) return MonthFirst{format, "read day first, time goes back"};
  if (month_.largest_step >= day_.largest_step) return std::nullopt;
  return MonthFirst{format,
                    fmt::format("read day first, the time jumps by up to {} at once, "
                                "month first by {}",
                                step_text(day_.largest_step), step_text(month_.largest_step))};
}

std::optional<std::string> DayOrMonthFirst::either_way() const {
  if (!day_.reads || !month_.reads || !day_.in_order || !month_.in_order || !day_.first ||
      !month_.first || day_.largest_step != month_.largest_step ||
      (day_.first->micros == month_.first->micros && day_.first->nanos == month_.first->nanos))
    return std::nullopt;
  return day_.reading.format;
}

DayOrMonthFirst::MonthFirst DayOrMonthFirst::day_first_unread(std::string format,
                                                              std::string_view stamp) {
  return MonthFirst{std::move(format), fmt::format("read day first, '{}' is no date", stamp)};
}

DayOrMonthFirst::MonthFirst DayOrMonthFirst::fewer_unread(std::string format,
                                                          std::size_t day_first_unread,
                                                          std::size_t month_first_unread) {
  return MonthFirst{std::move(format),
                    fmt::format("read day first, {} row(s) have no time, month first {}",
                                day_first_unread, month_first_unread)};
}

std::optional<std::size_t> DayOrMonthFirst::most_unread_of_other_order(std::string_view other,
                                                                       std::size_t taken_unread) {
  if (month_first_form(other)) return taken_unread;
  if (taken_unread == 0) return std::nullopt;
  return taken_unread - 1;
}

namespace {

// Which of the two orders read a stamp.
enum StampReads : std::uint8_t { in_neither = 0, in_taken = 1, in_other = 2, in_both = 3 };

// Where, between a stamp `last` that fixes the order `before_reading` for its part and the next
// that fixes `after_reading`, `next`, the later part starts: the row of the first stamp read in
// `after_reading`, so that the time runs on with the fewest steps back, then by the shortest
// way; where the ways are alike, the earlier part runs on. Without `last`, the stamps before
// `next` that read either way are a part of `before_reading` (the tie-break) only where the
// time runs on better so: where the ways are alike, they are of the later part. `rows` are the
// rows between that read either way, `texts` their stamps.
std::size_t later_part_start(const std::vector<std::size_t>& rows, const data::StringValues& texts,
                             std::optional<std::string_view> last, std::size_t next,
                             std::string_view next_text, const StampReading& before_reading,
                             const StampReading& after_reading) {
  if (rows.empty()) return next;
  const auto at = [&](std::string_view stamp, const StampReading& reading) {
    return *read_stamp(stamp, reading);
  };
  const std::size_t m = rows.size();
  // Without `last`, the earlier part's way starts at its first stamp.
  std::vector<data::Instant> before_reads{at(last.value_or(texts[0]), before_reading)}, after_reads;
  for (std::size_t k = 0; k < m; ++k) {
    before_reads.push_back(at(texts[k], before_reading));
    after_reads.push_back(at(texts[k], after_reading));
  }
  after_reads.push_back(at(next_text, after_reading));
  // How far the time goes from one stamp to the next, and whether back.
  struct Way {
    std::size_t back = 0;
    std::uint64_t length = 0;  // in microseconds, at most the largest
    Way then(const data::Instant& from, const data::Instant& to) const {
      const std::uint64_t step = static_cast<std::uint64_t>(std::abs(to.micros - from.micros));
      return {back + before(to, from), length > UINT64_MAX - step ? UINT64_MAX : length + step};
    }
    Way operator+(const Way& later) const {
      return {back + later.back,
              length > UINT64_MAX - later.length ? UINT64_MAX : length + later.length};
    }
    bool operator<(const Way& other) const {
      return std::tie(back, length) < std::tie(other.back, other.length);
    }
  };
  // With the first j rows in the earlier part: its way (way_before[j]) and the later part's
  // (way_after[j]).
  std::vector<Way> way_before(m + 1), way_after(m + 1);
  for (std::size_t j = 1; j <= m; ++j)
    way_before[j] = way_before[j - 1].then(before_reads[j - 1], before_reads[j]);
  for (std::size_t j = m; j-- > 0;)
    way_after[j] = way_after[j + 1].then(after_reads[j], after_reads[j + 1]);
  const auto way = [&](std::size_t j) {
    if (j == 0 && !last) return way_after[0];
    return way_before[j].then(before_reads[j], after_reads[j]) + way_after[j];
  };
  std::size_t best = last ? m : 0;
  for (std::size_t i = 1; i <= m; ++i)
    if (const std::size_t j = last ? m - i : i; way(j) < way(best)) best = j;
  return best == m ? next : rows[best];
}

}  // namespace

DateOrderParts::Finder::Finder(StampReading taken, StampReading other)
    : taken_(std::move(taken)),
      other_(std::move(other)),
      taken_day_first_(month_first_form(taken_.format).has_value()) {}

const StampReading& DateOrderParts::Finder::day_first() const {
  return taken_day_first_ ? taken_ : other_;
}

void DateOrderParts::Finder::add(const data::Column& text) {
  const std::size_t n = text.size();
  std::vector<std::uint8_t> reads(n, in_neither);
  constexpr std::size_t block_rows = std::size_t{1} << 15;
  tbb::parallel_for(std::size_t{0}, (n + block_rows - 1) / block_rows, [&](std::size_t b) {
    for (std::size_t row = b * block_rows; row < std::min(n, (b + 1) * block_rows); ++row) {
      if (!text.is_valid(row)) continue;
      const std::string_view stamp = text.strings()[row];
      reads[row] = static_cast<std::uint8_t>((read_stamp(stamp, taken_) ? in_taken : 0) |
                                             (read_stamp(stamp, other_) ? in_other : 0));
    }
  });
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t row = rows_ + i;
    const std::string_view stamp = text.is_valid(i) ? text.strings()[i] : std::string_view();
    if (reads[i] == in_both) {
      either_way_.push_back(row);
      either_way_text_.push_back(stamp);
    }
    if (reads[i] != in_taken && reads[i] != in_other) continue;
    const bool in_taken_alone = reads[i] == in_taken;
    const StampReading& reading = in_taken_alone ? taken_ : other_;
    if (!last_) {
      // Stamps before the first that fixes an order are day first where that reads them better.
      const bool day_first_fixed = in_taken_alone == taken_day_first_;
      const std::size_t start = day_first_fixed
                                    ? 0
                                    : later_part_start(either_way_, either_way_text_, std::nullopt,
                                                       row, stamp, day_first(), reading);
      if (start > 0 && !either_way_.empty() && either_way_.front() < start)
        parts_.push_back({0, day_first()});
      parts_.push_back({parts_.empty() ? 0 : start, reading});
    } else if (last_taken_ != in_taken_alone) {
      parts_.push_back({later_part_start(either_way_, either_way_text_, last_text_, row, stamp,
                                         parts_.back().reading, reading),
                        reading});
    }
    last_ = row;
    last_taken_ = in_taken_alone;
    last_text_ = stamp;
    either_way_.clear();
    either_way_text_.chars.clear();
    either_way_text_.offsets.resize(1);
  }
  rows_ += n;
}

std::optional<DateOrderParts> DateOrderParts::Finder::parts() && {
  if (parts_.size() < 2) return std::nullopt;
  DateOrderParts out;
  out.parts_ = std::move(parts_);
  out.rows_ = rows_;
  return out;
}

std::optional<DateOrderParts> DateOrderParts::of(const data::Column& text,
                                                 const StampReading& taken,
                                                 const StampReading& other) {
  Finder finder(taken, other);
  finder.add(text);
  return std::move(finder).parts();
}

std::size_t DateOrderParts::next_part_after(std::size_t row) const {
  Cursor parts = cursor();
  parts.move_to(row);
  return parts.next_start();
}

data::ColumnPtr DateOrderParts::read(const data::Column& text, UnreadTexts& unread) const {
  const std::size_t n = text.size();
  data::DatetimeValues out;
  out.micros.resize(n);
  out.nanos.resize(n);
  data::Validity validity(n, 1);
  std::atomic<bool> finer = false;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, std::size_t{1} << 14),
                    [&](const tbb::blocked_range<std::size_t>& rows) {
                      Cursor parts = cursor();
                      for (std::size_t row = rows.begin(); row < rows.end(); ++row) {
                        parts.move_to(row);
                        const auto instant = text.is_valid(row) ? read_stamp(text.strings()[row],
                                                                             parts.part().reading)
                                                                : std::nullopt;
                        validity[row] = instant.has_value();
                        if (!instant) continue;
                        out.micros[row] = instant->micros;
                        out.nanos[row] = instant->nanos;
                        if (instant->nanos != 0) finer = true;
                      }
                    });
  unread = {};
  for (std::size_t row = 0; row < n; ++row)
    if (!validity[row] && text.is_valid(row) && unread.count++ == 0) {
      unread.first_row = row;
      unread.first_text = std::string(text.strings()[row]);
    }
  if (!finer) out.nanos.clear();
  if (std::all_of(validity.begin(), validity.end(), [](std::uint8_t v) { return v != 0; }))
    validity.clear();
  return data::make_column(std::move(out), std::move(validity));
}

std::string two_orders_note(std::string_view column, const DateOrderParts& parts) {
  const auto order = [](const StampReading& reading) {
    return month_first_form(reading.format) ? "day first" : "month first";
  };
  const std::vector<DateOrderParts::Part>& all = parts.parts();
  std::string note =
      fmt::format("the dates of '{}' were read in two orders: {} ({}) up to data row {}", column,
                  order(all[0].reading), all[0].reading.format, all[1].first_row);
  for (std::size_t p = 1; p < all.size(); ++p) {
    note += fmt::format("{} {}", p + 1 == all.size() ? " and" : ",", order(all[p].reading));
    if (p == 1) note += fmt::format(" ({})", all[p].reading.format);
    note += fmt::format(" from data row {}", all[p].first_row + 1);
    if (p + 1 < all.size()) note += fmt::format(" up to data row {}", all[p + 1].first_row);
  }
  return note;
}

std::string month_first_warning(std::string_view file_name, std::string_view column,
                                const DayOrMonthFirst::MonthFirst& taken) {
  return fmt::format("{}: the dates of '{}' were read month first ({}): {}", file_name, column,
                     taken.format, taken.why);
}

std::string either_way_warning(std::string_view file_name, std::string_view column,
                               std::string_view day_first) {
  return fmt::format("{}: {}", file_name, either_way_note(column, day_first));
}

std::string either_way_note(std::string_view column, std::string_view day_first) {
  return fmt::format("every date of '{}' reads either way; read day first ({})", column, day_first);
}

}  // namespace trazzo::loaders
