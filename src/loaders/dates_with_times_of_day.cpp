#include "loaders/dates_with_times_of_day.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "core/strings.hpp"
#include "core/unique_names.hpp"
#include "data/kept_values.hpp"
#include "data/number_text.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/notifications.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {
namespace {

constexpr std::int64_t micros_per_second = 1'000'000;
constexpr std::int64_t nanos_per_second = 1'000 * micros_per_second;
using data::micros_per_day;

bool holds_seconds(const data::Column& column) {
  return column.type() == data::DataType::Float64 && column.measure() == data::Measure::Seconds;
}

}  // namespace

std::optional<std::int64_t> seconds_of_day_micros(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return std::nullopt;
  return std::llround(seconds * 1e6);
}

std::string clock_text(std::int64_t micros) {
  const std::int64_t seconds = micros / micros_per_second, fraction = micros % micros_per_second;
  std::string clock =
      fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (fraction) clock += fmt::format(".{:06}", fraction);
  return clock;
}

data::DatasetPtr with_times_of_day_as_text(
    const data::DatasetPtr& sample, const std::function<bool(const std::string&)>& times_of_day) {
  if (sample->column_count() == 0) return sample;
  std::vector<data::Field> fields = sample->fields();
  data::Field& first = fields.front();
  if (!holds_seconds(*first.column) || !times_of_day(first.name)) return sample;
  const data::Column& seconds = *first.column;
  data::StringValues texts;
  data::Validity validity(seconds.size(), 0);
  for (std::size_t row = 0; row < seconds.size(); ++row) {
    const auto micros =
        seconds.is_valid(row) ? seconds_of_day_micros(seconds.float64()[row]) : std::nullopt;
    texts.push_back(micros ? clock_text(*micros) : std::string());
    validity[row] = micros.has_value();
  }
  first.column = data::make_column(std::move(texts), std::move(validity));
  return std::make_shared<const data::Dataset>(std::move(fields));
}

// The format of dates alone within `format`, a format of dates with a clock: what stands before
// the clock and the separator before it ("%Y-%m-%d" of "%Y-%m-%dT%H:%M:%S"); `format` itself
// when it holds no clock.
std::string date_part_format(const std::string& format) {
  const std::size_t clock = std::min(format.find("%H"), format.find("%I"));
  if (clock == std::string::npos) return format;
  std::string date = format.substr(0, clock);
  while (!date.empty() && std::string_view(" T,_-").find(date.back()) != std::string_view::npos)
    date.pop_back();
  return date;
}

namespace {

// The time of day of one cell in microseconds from midnight; none when it holds none.
std::optional<std::int64_t> time_of_day_at(const data::Column& times, std::size_t row,
                                           TimeOfDayReader& reader) {
  if (!times.is_valid(row)) return std::nullopt;
  if (holds_seconds(times)) return seconds_of_day_micros(times.float64()[row]);
  if (times.type() != data::DataType::String) return std::nullopt;
  return reader(times.strings()[row]);
}

// Whether a column of times of day named `name` may write them as six digits (003000): only
// under a name that says time, as a column of six-digit numbers is otherwise a measurement.
bool compact_times(std::string_view name) {
  const std::string word = core::to_lower(clean_name(name));
  return looks_like_time_name(name) || word.find("time") != std::string::npos || word == "hhmmss" ||
         word == "hour";
}

// The format that reads the first present dates of a text column (up to a sample's rows): the
// one that reads them all, else the one that reads the first date that reads when it reads most
// of them.
std::optional<std::string> date_format(const data::Column& dates) {
  const auto each_first = [&](auto&& take) {
    std::size_t taken = 0;
    for (std::size_t row = 0; row < dates.size() && taken < SAMPLE_ROWS; ++row)
      if (dates.is_valid(row))
        if (const std::string_view text = core::trim(dates.strings()[row]); !text.empty()) {
          ++taken;
          take(text);
        }
  };
  // No format reads a text without a date's shape (detect_datetime_format): a column of none,
  // as most are, is passed over before its texts are copied.
  bool shaped = false;
  each_first([&](std::string_view text) { shaped = shaped || looks_like_date(text); });
  if (!shaped) return std::nullopt;
  std::vector<std::string> first;
  each_first([&](std::string_view text) { first.emplace_back(text); });
  const auto column_of = [](const std::vector<std::string>& texts) {
    data::StringValues values;
    for (const auto& text : texts) values.push_back(text);
    return data::make_column(std::move(values));
  };
  if (first.empty()) return std::nullopt;
  if (auto format = detect_datetime_format(*column_of(first))) return format;
  std::optional<std::string> format;
  // Only a text of a date's shape is tried: no format reads another (detect_datetime_format).
  for (std::size_t i = 0; i < first.size() && !format; ++i)
    if (looks_like_date(first[i])) format = detect_datetime_format(*column_of({first[i]}));
  if (!format) return std::nullopt;
  const auto reads = std::count_if(first.begin(), first.end(), [&](const std::string& text) {
    return parse_datetime(text, *format).has_value();
  });
  if (2 * static_cast<std::size_t>(reads) <= first.size()) return std::nullopt;
  return format;
}

// The day of a date-time as 2024-03-04.
std::string date_text(data::DatetimeMicros micros) {
  const auto days = static_cast<int>(data::day_of(micros));
  const std::chrono::year_month_day day{std::chrono::sys_days{std::chrono::days{days}}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(day.year()),
                     static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
}

std::int64_t time_of_day_of(data::DatetimeMicros micros) {
  return micros - data::day_of(micros) * micros_per_day;
}

}  // namespace

data::DatetimeMicros day_at_local_midnight(data::DatetimeMicros micros) {
  const std::int64_t of_day = time_of_day_of(micros);
  return micros - of_day + (of_day > micros_per_day / 2 ? micros_per_day : 0);
}

namespace {

// Whether date-times are dates at local midnight: each at one time of day, a whole quarter
// hour, or at one of two an hour apart (summer time); UTC midnight among them.
bool at_one_local_midnight(const data::Column& column) {
  constexpr std::int64_t quarter_hour = 900 * micros_per_second, hour = 4 * quarter_hour;
  std::optional<std::int64_t> first, second;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (!column.is_valid(row)) continue;
    const std::int64_t of_day = time_of_day_of(column.datetimes()[row]);
    if (of_day % quarter_hour != 0) return false;
    if (!first) first = of_day;
    if (of_day == *first || of_day == second) continue;
    const std::int64_t apart = std::abs(of_day - *first);
    if (second || std::min(apart, micros_per_day - apart) != hour) return false;
    second = of_day;
  }
  return true;
}

}  // namespace

std::optional<bool> holds_dates_only(const data::Column& column) {
  if (column.type() == data::DataType::Datetime) {
    if (column.null_count() == column.size()) return std::nullopt;
    return at_one_local_midnight(column);
  }
  if (column.type() != data::DataType::String) return std::nullopt;
  const auto format = date_format(column);
  if (!format) return std::nullopt;
  if (date_part_format(*format) == *format) return true;
  // Date-times count as dates where every one that reads falls on midnight.
  DateTexts dates(*format);
  for (std::size_t row = 0; row < column.size(); ++row)
    if (column.is_valid(row) && !core::trim(column.strings()[row]).empty())
      if (!dates(column.strings()[row]) &&
          parse_datetime(core::trim(column.strings()[row]), *format))
        return false;
  return true;
}

namespace {

// The instant that calendar numbers give (year, month, day, hour, then minute and second when
// given), in microseconds; none when they give none. Hour 24 is the next midnight.
std::optional<data::DatetimeMicros> calendar_instant(std::span<const double> parts) {
  const auto whole = [](double v) { return std::isfinite(v) && v == std::floor(v); };
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!(i == 5 ? std::isfinite(parts[i]) : whole(parts[i]))) return std::nullopt;
  const double minute = parts.size() > 4 ? parts[4] : 0, second = parts.size() > 5 ? parts[5] : 0;
  // A two-digit year is 1969 to 2068, as for dates.
  const double year = parts[0] < 100 ? parts[0] + (parts[0] < 69 ? 2000 : 1900) : parts[0];
  if (year < 1 || year > 9999 || parts[3] < 0 || parts[3] > 24 || minute < 0 || minute > 59 ||
      second < 0 || second >= 61 || (parts[3] == 24 && (minute || second)))
    return std::nullopt;
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year{static_cast<int>(year)},
                                        std::chrono::month{static_cast<unsigned>(parts[1])},
                                        std::chrono::day{static_cast<unsigned>(parts[2])}};
  if (!day.ok()) return std::nullopt;
  const auto days = std::chrono::sys_days{day}.time_since_epoch().count();
  return days * micros_per_day +
         static_cast<std::int64_t>(parts[3] * 3600 + minute * 60) * micros_per_second +
         std::llround(second * 1e6);
}

// Where calendar columns stand side by side among the columns the time detection looks at,
// and how many they are.
std::optional<TimeParts> calendar_columns(const data::Dataset& sample) {
  const auto& fields = sample.fields();
  const std::size_t looked_at = std::min(fields.size(), 1 + RIVAL_SCAN_COLUMNS);
  for (std::size_t c = 0; c + 4 <= looked_at; ++c) {
    std::size_t count = 0;
    while (c + count < looked_at && count < calendar_names.size() &&
           names_calendar_part(fields[c + count].name, count))
      ++count;
    if (count < 4) continue;
    // Most rows give an instant.
    std::size_t read = 0;
    std::vector<double> numbers(count);
    for (std::size_t row = 0; row < sample.row_count(); ++row) {
      bool all = true;
      for (std::size_t i = 0; i < count && all; ++i) {
        const auto number = number_at(*fields[c + i].column, row);
        all = number.has_value();
        if (number) numbers[i] = *number;
      }
      read += all && calendar_instant(numbers).has_value();
    }
    if (2 * read <= sample.row_count()) return std::nullopt;
    return TimeParts{c, count};
  }
  return std::nullopt;
}

// The instant of calendar numbers to the minute that give the end of an interval within the
// hour that ends then (TimeParts::interval_end), as calendar_instant reads them.
std::optional<data::DatetimeMicros> interval_end_instant(std::span<const double> parts) {
  const double hour = parts[3], minute = parts[4];
  if (!(hour >= 1 && hour <= 24 && minute >= 0 && minute <= 60) || hour != std::floor(hour) ||
      minute != std::floor(minute))
    return std::nullopt;
  const double minutes = (hour - 1) * 60 + (minute == 0 ? 60 : minute);
  std::array<double, 6> at{};
  std::copy(parts.begin(), parts.end(), at.begin());
  at[3] = std::floor(minutes / 60);
  at[4] = minutes - at[3] * 60;
  return calendar_instant(std::span(at).first(parts.size()));
}

// The instant of calendar numbers, read as calendar_instant reads them or, for `interval_end`,
// as interval_end_instant does.
std::optional<data::DatetimeMicros> calendar_stamp(std::span<const double> parts,
                                                   bool interval_end) {
  return interval_end ? interval_end_instant(parts) : calendar_instant(parts);
}

}  // namespace

std::optional<std::int64_t> time_of_day_micros(std::string_view text, bool compact) {
  return TimeOfDayReader(compact)(text);
}

namespace {

// The forms "%H:%M", "%H:%M:%S" and "%H:%M:%S%.f" of time_of_day_formats read by hand, as
// TimeOfDayText reads them, in units of which `per_second` make a second: a CSV file's join
// reads one of them on every row. None where the text is in no such form.
std::optional<std::int64_t> plain_clock(std::string_view text, std::int64_t per_second) {
  std::size_t at = 0;
  const auto number = [&]() -> std::optional<int> {
    int value = 0;
    const std::size_t from = at;
    while (at < text.size() && at - from < 2 && text[at] >= '0' && text[at] <= '9')
      value = value * 10 + (text[at++] - '0');
    return at == from ? std::nullopt : std::optional<int>(value);
  };
  const auto colon = [&] { return at < text.size() && text[at] == ':' && ++at; };
  const auto hour = number();
  if (!hour || !colon()) return std::nullopt;
  const auto minute = number();
  if (!minute) return std::nullopt;
  std::optional<int> second = 0;
  std::int64_t fraction = 0;
  if (colon()) {
    if (!(second = number())) return std::nullopt;
    if (at < text.size() && text[at] == '.') {
      std::int64_t scale = per_second / 10;
      const std::size_t from = ++at;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10)
        fraction += (text[at] - '0') * scale;
      if (at == from) return std::nullopt;
    }
  }
  if (at != text.size()) return std::nullopt;
  const bool end_of_day = *hour == 24 && *minute == 0 && *second == 0 && fraction == 0;
  if ((*hour > 23 && !end_of_day) || *minute > 59 || *second > 60) return std::nullopt;
  return ((*hour * 60 + *minute) * 60 + *second) * per_second + fraction;
}

// Whether a form of time_of_day_formats writes a zone: Z, an offset or a zone's name.
bool writes_zone(std::string_view form) {
  return form.find("%z") != std::string_view::npos || form.find("%Z") != std::string_view::npos ||
         form.ends_with('Z');
}

}  // namespace

std::optional<std::int64_t> TimeOfDayReader::operator()(std::string_view text) {
  text = core::trim_unicode(text);
  zoned_ = false;
  if (const auto micros = plain_clock(text, micros_per_second)) return micros;
  const auto read = in_a_form(text);
  if (!read) return std::nullopt;
  // Down to the microsecond before it, an offset west of midnight included.
  return *read / 1000 - (*read % 1000 < 0 ? 1 : 0);
}

std::optional<std::int64_t> TimeOfDayReader::nanos(std::string_view text) {
  text = core::trim_unicode(text);
  zoned_ = false;
  if (const auto nanos = plain_clock(text, nanos_per_second)) return nanos;
  return in_a_form(text);
}

std::optional<std::int64_t> TimeOfDayReader::in_a_form(std::string_view text) {
  const std::vector<std::string>& forms = time_of_day_formats();
  TimeOfDayText time(text);
  // Rows of one column keep to one form: it is tried first.
  for (std::size_t tried = 0; tried < forms.size(); ++tried) {
    const std::size_t form = (last_form_ + tried) % forms.size();
    if (!compact_ && forms[form] == "%H%M%S") continue;
    if (const auto nanos = time.in(forms[form])) {
      last_form_ = form;
      zoned_ = writes_zone(forms[form]);
      return nanos;
    }
  }
  return std::nullopt;
}

bool names_calendar_part(std::string_view name, std::size_t part) {
  const std::string word = core::to_lower(clean_name(name));
  const auto& forms = calendar_names[part];
  return std::find(forms.begin(), forms.end(), word) != forms.end();
}

bool names_a_calendar_part(std::string_view name) {
  for (std::size_t part = 0; part < calendar_names.size(); ++part)
    if (names_calendar_part(name, part)) return true;
  return false;
}

std::optional<double> duration_text_seconds(std::string_view text) {
  std::size_t at = 0;
  const bool negative = !text.empty() && text[0] == '-';
  at += negative;
  // A run of digits as a number, with its length; at most 9, which a double holds exactly.
  const auto number = [&](std::size_t most) -> std::optional<std::pair<double, std::size_t>> {
    const std::size_t from = at;
    double value = 0;
    while (at < text.size() && at - from < most && text[at] >= '0' && text[at] <= '9')
      value = value * 10 + (text[at++] - '0');
    if (at == from) return std::nullopt;
    return std::pair{value, at - from};
  };
  auto hours = number(9);
  if (!hours) return std::nullopt;
  double days = 0;
  for (const std::string_view word : {" days ", " day "})
    if (text.substr(at, word.size()) == word) {
      at += word.size();
      days = hours->first;
      hours = number(9);
      if (!hours) return std::nullopt;
      break;
    }
  const auto two_digits = [&]() -> std::optional<double> {
    if (at >= text.size() || text[at] != ':') return std::nullopt;
    ++at;
    const auto value = number(2);
    if (!value || value->second != 2 || value->first >= 60) return std::nullopt;
    return value->first;
  };
  const auto minutes = two_digits();
  if (!minutes) return std::nullopt;
  double seconds = days * 86'400 + hours->first * 3600 + *minutes * 60;
  if (at < text.size()) {
    const auto whole = two_digits();
    if (!whole) return std::nullopt;
    seconds += *whole;
    if (at < text.size() && text[at] == '.') {
      // The whole count of the last digit's units (to the nanosecond), divided once: the
      // nearest double to the text, as an export wrote it from that double.
      double fraction = 0;
      double scale = 1;
      const std::size_t from = ++at;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        if (at - from < 9) {
          fraction = fraction * 10 + (text[at] - '0');
          scale *= 10;
        }
      if (at == from) return std::nullopt;
      seconds = (seconds * scale + fraction) / scale;
    }
  }
  if (at != text.size()) return std::nullopt;
  return negative ? -seconds : seconds;
}

namespace {

// Whether a column's name calls its values durations: one of its words (call_dur, Elapsed Time,
// ElapsedTime, Dauer, durée) is a word for them; letters inside a word are not (Procedure Time,
// Durchgangszeit). 00:01:00 writes a duration as well as a time of day.
bool names_durations(std::string_view name) {
  static constexpr std::array<std::string_view, 7> words{"dur",
                                                         "duration",
                                                         "durations",
                                                         "elapsed",
                                                         "dauer",
                                                         "dur\xc3\xa9"
                                                         "e",
                                                         "duree"};
  const auto is_letter = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
  };
  for (std::size_t at = 0; at < name.size();) {
    if (!is_letter(name[at])) {
      ++at;
      continue;
    }
    // A word ends before a letter that is not one, or before a capital after a small letter.
    std::size_t end = at + 1;
    while (end < name.size() && is_letter(name[end]) &&
           !(name[end] >= 'A' && name[end] <= 'Z' && name[end - 1] >= 'a' && name[end - 1] <= 'z'))
      ++end;
    const std::string word = core::to_lower(name.substr(at, end - at));
    if (std::find(words.begin(), words.end(), word) != words.end()) return true;
    at = end;
  }
  return false;
}

// A time of day beside dates is a duration from 25:00 on: 24:00 to 24:59 is a clock's end of
// day (end_of_day_seconds).
constexpr double durations_beside_dates_from = 25 * 3600;
// A lone duration past a day right after a time of day from 23:00 on is an elapsed time running
// on, as text_runs_past takes it.
constexpr std::int64_t late_evening_micros = std::int64_t{23} * 3600 * micros_per_second;

// Whether a column beside dates holds durations rather than times of day: its name says so, or
// its text cells run past a day as an elapsed time does (one lone cell past a day is a bad cell
// of a clock).
bool holds_durations(std::string_view name, const data::Column& column) {
  return names_durations(name) || text_times_run_past_a_day(column);
}

}  // namespace

bool text_times_run_past_a_day(const data::Column& times) {
  return times.type() == data::DataType::String &&
         text_runs_past(times, durations_beside_dates_from);
}

std::optional<double> end_of_day_seconds(std::string_view text) {
  text = core::trim_unicode(text);
  // A clock's hour, not a duration of days written 1 day 00:30:00.
  if (!text.starts_with("24:")) return std::nullopt;
  const auto seconds = duration_text_seconds(text);
  if (!seconds || *seconds >= durations_beside_dates_from) return std::nullopt;
  return seconds;
}

namespace {

// Of a text time of day that does not read, `cell`, whether it is a duration from 25:00 on, and
// whether the time before it was late in the evening (`late_evening`, none: unknown), which is
// made the state after it. A clock's end of day, 24:00 to 24:59, reads as a time of day: it
// never comes here.
JoinedRowStamp::PastADay past_a_day_of(std::string_view cell, std::optional<bool>& late_evening) {
  const auto seconds = duration_text_seconds(cell);
  const bool late = late_evening.value_or(true);
  late_evening = false;
  if (!seconds || *seconds < durations_beside_dates_from) return JoinedRowStamp::PastADay::no;
  return late ? JoinedRowStamp::PastADay::after_a_late_evening
              : JoinedRowStamp::PastADay::after_an_earlier_time;
}

}  // namespace

bool past_a_clocks_day(std::string_view cell) {
  // A clock's hours come first: a cell whose first digits make fewer than 25 is read no further.
  std::size_t at = 0, hours = 0;
  while (at < cell.size() && at < 3 && cell[at] >= '0' && cell[at] <= '9')
    hours = hours * 10 + static_cast<std::size_t>(cell[at++] - '0');
  if (at < cell.size() && cell[at] == ':' && hours < 25) return false;
  const auto seconds = duration_text_seconds(core::trim(cell));
  return seconds && *seconds >= durations_beside_dates_from;
}

LaterCells first_filled_cells(
    std::function<data::ColumnPtr(const std::string& column, std::size_t window)> read) {
  // Each column is read once, however many decisions ask for its cells.
  struct Found {
    std::mutex mutex;
    std::map<std::string, data::ColumnPtr, std::less<>> cells;
  };
  return [read = std::move(read),
          found = std::make_shared<Found>()](const std::string& column) -> data::ColumnPtr {
    const std::lock_guard lock(found->mutex);
    if (const auto at = found->cells.find(column); at != found->cells.end()) return at->second;
    data::ColumnPtr& first = found->cells[column];
    for (std::size_t window = 0;; ++window) {
      const data::ColumnPtr cells = read(column, window);
      if (!cells) return first;
      for (std::size_t row = 0; row < cells->size(); ++row)
        if (cells->is_valid(row) &&
            (cells->type() != data::DataType::String || !core::trim(cells->strings()[row]).empty()))
          return first = cells->slice(row, std::min(SAMPLE_ROWS, cells->size() - row));
    }
  };
}

LaterCells first_filled_cells_of(const data::Dataset& table) {
  return first_filled_cells(
      [&table](const std::string& column, std::size_t window) -> data::ColumnPtr {
        return window == 0 ? table.column_ptr(column) : nullptr;
      });
}

data::ColumnPtr telling_cells(const data::Field& field, const LaterCells& later) {
  if (!later || field.column->type() != data::DataType::String || holds_sample_value(*field.column))
    return field.column;
  data::ColumnPtr filled = later(field.name);
  return filled ? filled : field.column;
}

data::ColumnPtr telling_cells(const data::ColumnPtr& column) {
  return telling_cells(
      {std::string(), column->slice(0, SAMPLE_ROWS)},
      first_filled_cells([&column](const std::string&, std::size_t window) -> data::ColumnPtr {
        return window == 0 ? column : nullptr;
      }));
}

namespace {

// Whether the column `times_field`, right after a column of dates alone, holds their times of
// day, as date_before_time_of_day takes them.
bool times_of_day_after_dates(const data::Field& times_field, const LaterCells& later,
                              const WholeColumn& whole) {
  // A column that holds nothing in the sample is told by its first cells that do.
  data::ColumnPtr times_cells = times_field.column;
  if (later && !holds_sample_value(*times_cells))
    if (data::ColumnPtr filled = later(times_field.name)) times_cells = std::move(filled);
  const data::Column& times = *times_cells;
  if (!holds_seconds(times) && times.type() != data::DataType::String) return false;
  if (holds_durations(times_field.name, times)) return false;
  TimeOfDayReader reader(compact_times(times_field.name));
  std::size_t present = 0, read = 0;
  for (std::size_t row = 0; row < times.size(); ++row) {
    if (!times.is_valid(row) ||
        (times.type() == data::DataType::String && core::trim(times.strings()[row]).empty()))
      continue;
    ++present;
    read += time_of_day_at(times, row, reader).has_value();
  }
  if (2 * read <= present) return false;
  if (whole && times.type() == data::DataType::String)
    if (const data::ColumnPtr all = whole(times_field.name);
        all && holds_durations(times_field.name, *all))
      return false;
  return true;
}

}  // namespace

std::optional<std::size_t> date_before_time_of_day(SampleKinds& sample, const LaterCells& later,
                                                   const WholeColumn& whole) {
  const auto& fields = sample.sample().fields();
  const std::size_t looked_at = std::min(fields.size(), 1 + RIVAL_SCAN_COLUMNS);
  for (std::size_t c = 0; c + 1 < looked_at; ++c) {
    const auto dates_only = sample.dates_only(c);
    if (!dates_only) continue;
    if (!*dates_only) return std::nullopt;
    if (!times_of_day_after_dates(fields[c + 1], later, whole)) return std::nullopt;
    return c;
  }
  return std::nullopt;
}

std::optional<TimeParts> time_parts(SampleKinds& sample, const LaterCells& later,
                                    const WholeColumn& whole) {
  if (const auto dates = date_before_time_of_day(sample, later, whole)) return TimeParts{*dates, 2};
  return calendar_columns(sample.sample());
}

JoinedDateOrder::JoinedDateOrder(const data::Column& first_dates, std::string_view times_name)
    : format_(date_format(first_dates)), compact_(compact_times(times_name)) {
  if (!format_) return;
  const auto swapped = month_first_form(*format_);
  const auto day_first = swapped ? format_ : day_first_form(*format_);
  if (!day_first) return;
  day_first_ = *day_first;
  month_first_ = swapped ? *swapped : *format_;
  order_.emplace(day_first_, month_first_, false);
}

void JoinedDateOrder::add(const data::Column& dates, const data::Column& times) {
  if (settled()) return;
  const auto stamp = [](std::optional<data::DatetimeMicros> date, std::int64_t time) {
    return date ? std::optional<data::Instant>(data::Instant{*date + time}) : std::nullopt;
  };
  // The rows in blocks, each given to its own part on the workers until it is settled, joined in
  // order.
  constexpr std::size_t rows_per_block = 65'536;
  const std::size_t blocks = (dates.size() + rows_per_block - 1) / rows_per_block;
  std::vector<DayOrMonthFirst> parts(blocks, order_->later_part());
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    TimeOfDayReader reader(compact_);
    DateTexts day_dates(day_first_), month_dates(month_first_);
    DayOrMonthFirst& part = parts[b];
    const std::size_t end = std::min((b + 1) * rows_per_block, dates.size());
    for (std::size_t row = b * rows_per_block; row < end && !part.day_first_stays(); ++row) {
      if (!dates.is_valid(row)) continue;
      const auto time = time_of_day_at(times, row, reader);
      const std::string_view text = core::trim(dates.strings()[row]);
      if (!time || text.empty()) continue;
      const auto day = day_dates(text), month = month_dates(text);
      if (day || month) part.add_read(stamp(day, *time), stamp(month, *time), text);
    }
  });
  for (std::size_t b = 0; b < blocks && !settled(); ++b) order_->join(parts[b]);
}

bool JoinedDateOrder::settled() const { return !order_ || order_->day_first_stays(); }

JoinedDateOrder JoinedDateOrder::later_part() const {
  JoinedDateOrder part = *this;
  if (order_) part.order_ = order_->later_part();
  return part;
}

void JoinedDateOrder::join(const JoinedDateOrder& later) {
  if (!settled()) order_->join(*later.order_);
}

std::optional<std::string> JoinedDateOrder::format(
    std::optional<DayOrMonthFirst::MonthFirst>& month_first,
    std::optional<std::string>& either_way) const {
  month_first.reset();
  either_way.reset();
  if (!order_) return format_;
  month_first = order_->month_first();
  either_way = order_->either_way();
  return month_first ? month_first->format : day_first_;
}

std::optional<data::DatetimeMicros> date_with_seconds_of_day(data::DatetimeMicros date,
                                                             double seconds) {
  const auto time = seconds_of_day_micros(seconds);
  if (!time) return std::nullopt;
  return day_at_local_midnight(date) + *time;
}

data::ColumnPtr joined_stamps(std::span<const data::Column* const> parts, std::size_t first_row,
                              JoinedTime& joined) {
  std::optional<std::string> date_format;
  if (parts.front()->type() == data::DataType::String && parts.size() == 2) {
    JoinedDateOrder order(*parts.front(), joined.labels.size() == 2 ? joined.labels[1] : "");
    order.add(*parts.front(), *parts[1]);
    date_format = order.format(joined.month_first, joined.dates_either_way);
  }
  return joined_stamps(parts, first_row, joined, date_format);
}

namespace {

// One part column of a join as read: a column, or text as codes of its distinct texts.
struct JoinPart {
  const data::Column* column = nullptr;
  const data::CodedTexts* coded = nullptr;

  bool is_valid(std::size_t row) const {
    return coded ? coded->validity.empty() || coded->validity[row] != 0 : column->is_valid(row);
  }
  std::size_t size() const { return coded ? coded->codes.size() : column->size(); }
};

// The days, or the times of day, of a part column row by row: text as `read_text` reads it,
// each distinct text of coded text once; the other cells' numbers (`numbers`, a date-time's
// microseconds or seconds from midnight) as `read_number` reads them.
template <class ReadText, class Number, class ReadNumber>
class PartValues {
 public:
  PartValues(const JoinPart& part, ReadText read_text, std::span<const Number> numbers,
             ReadNumber read_number)
      : read_text_(std::move(read_text)), read_number_(std::move(read_number)) {
    if (part.coded) {
      const data::StringValues& texts = part.coded->texts;
      of_code_.reserve(texts.size());
      for (std::size_t i = 0; i < texts.size(); ++i)
        of_code_.push_back(read_text_(texts[i]).value_or(unread));
      all_codes_read_ = std::find(of_code_.begin(), of_code_.end(), unread) == of_code_.end();
      codes_ = part.coded->codes.data();
      validity_ = part.coded->validity.empty() ? nullptr : part.coded->validity.data();
      return;
    }
    validity_ = part.column->validity().empty() ? nullptr : part.column->validity().data();
    if (part.column->type() == data::DataType::String)
      texts_ = &part.column->strings();
    else
      numbers_ = numbers;
  }
  std::optional<std::int64_t> operator()(std::size_t row) const {
    if (validity_ && !validity_[row]) return std::nullopt;
    if (codes_) {
      const std::int64_t value = of_code_[codes_[row]];
      return value == unread ? std::nullopt : std::optional<std::int64_t>(value);
    }
    if (texts_) return read_text_((*texts_)[row]);
    if (numbers_.empty()) return std::nullopt;
    return read_number_(numbers_[row]);
  }
  // Whether every row is coded text whose code reads: read_at then gives each row's value.
  bool all_read() const { return codes_ && !validity_ && all_codes_read_; }
  // Whether a code reads as `least` or more.
  bool a_code_reads_from(std::int64_t least) const {
    return std::any_of(of_code_.begin(), of_code_.end(),
                       [least](std::int64_t value) { return value != unread && value >= least; });
  }
  std::int64_t read_at(std::size_t row) const { return of_code_[codes_[row]]; }
  // Whether the rows are text read one at a time (by a reader that keeps what it read last).
  bool reads_text_rows() const { return texts_ != nullptr; }
  bool reads_text() const { return codes_ || texts_; }

 private:
  ReadText read_text_;
  ReadNumber read_number_;
  const std::uint8_t* validity_ = nullptr;
  const std::uint32_t* codes_ = nullptr;
  static constexpr std::int64_t unread = std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> of_code_;  // unread where the text does not read
  bool all_codes_read_ = false;
  const data::StringValues* texts_ = nullptr;
  std::span<const Number> numbers_;
};

// The text of a part's cell as a row without a stamp names it.
std::string cell_text(const JoinPart& part, std::size_t row) {
  if (!part.is_valid(row)) return "";
  if (part.coded) return std::string(part.coded->texts[part.coded->codes[row]]);
  const data::Column& column = *part.column;
  if (column.type() == data::DataType::String) return std::string(column.strings()[row]);
  if (column.type() == data::DataType::Datetime)
    return date_text(day_at_local_midnight(column.datetimes()[row]));
  // Seconds from midnight as the clock they stand for (02:00:00), not as seconds.
  if (holds_seconds(column))
    if (const auto micros = seconds_of_day_micros(column.float64()[row]))
      return clock_text(*micros);
  return fmt::format("{}", column.type() == data::DataType::Float64 ? column.float64()[row]
                                                                    : column.float32()[row]);
}

// Counts the rows without a stamp of `later`, rows after those of `unread`, with them; the
// first of all stays the first.
void add_later(UnreadStamps& unread, UnreadStamps&& later) {
  if (later.count && unread.count == 0) {
    unread = std::move(later);
    return;
  }
  unread.count += later.count;
  unread.past_a_day += later.past_a_day;
  unread.past_a_day_after_a_late_evening += later.past_a_day_after_a_late_evening;
}

// Joins parts as read, as joined_stamps does, row by row: each row's stamp, or none, goes to
// `put`, from several threads at once (each row once) where no part is text read row by row.
template <class Put>
void join_parts(std::span<const JoinPart> parts, std::size_t first_row, JoinedTime& joined,
                const std::optional<std::string>& date_format, Put&& put) {
  joined.dates_month_first = date_format && day_first_form(*date_format);
  const std::size_t n = parts.front().size();
  const auto count = [&](std::size_t row, UnreadStamps& rows) {
    if (rows.count++ != 0) return;
    rows.first_row = first_row + row;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) rows.first_text += ' ';
      rows.first_text += cell_text(parts[i], row);
    }
  };
  const auto record = [&](std::size_t row, std::optional<data::DatetimeMicros> stamp,
                          UnreadStamps& unread) {
    put(row, stamp);
    if (!stamp) count(row, unread);
  };
  if (parts.size() > 2) {
    std::vector<double> numbers(parts.size());
    for (std::size_t row = 0; row < n; ++row) {
      bool all = true;
      for (std::size_t i = 0; i < parts.size() && all; ++i) {
        const auto number = number_at(*parts[i].column, row);
        all = number.has_value();
        if (number) numbers[i] = *number;
      }
      record(row, all ? calendar_stamp(numbers, joined.interval_end) : std::nullopt, joined.unread);
    }
    return;
  }
  // Text parts are read as a row of text parts is (JoinedRowStamp).
  JoinedRowStamp text_parts(joined, date_format);
  const data::Column* date_column = parts[0].column;
  const PartValues days(
      parts[0], [&](std::string_view text) { return text_parts.day(text); },
      date_column && date_column->type() == data::DataType::Datetime
          ? date_column->datetimes()
          : std::span<const data::DatetimeMicros>(),
      [instants = joined.dates_are_instants](data::DatetimeMicros day) {
        return std::optional<std::int64_t>(instants ? day : day_at_local_midnight(day));
      });
  const data::Column* time_column = parts[1].column;
  const PartValues times(
      parts[1], [&](std::string_view text) { return text_parts.time_of_day(text); },
      time_column && holds_seconds(*time_column) ? time_column->float64()
                                                 : std::span<const double>(),
      seconds_of_day_micros);
  // Text times of day from 24:00 on are a clock's end of day, counted; seconds past a day are
  // read as such. A text time of day that does not read is marked where it runs past a day
  // (JoinedRowStamp::past_a_day), after the times of the rows before it in its block.
  const bool text_times = times.reads_text();
  const bool one_add = days.all_read() && times.all_read() &&
                       !(text_times && times.a_code_reads_from(micros_per_day));
  const auto join_rows = [&](std::size_t begin, std::size_t end, UnreadStamps& unread,
                             UnreadStamps& end_of_day) {
    if (one_add) {
      // Every row has its day and its time of day: one add.
      for (std::size_t row = begin; row < end; ++row)
        put(row, std::optional<data::DatetimeMicros>(days.read_at(row) + times.read_at(row)));
      return;
    }
    std::optional<bool> late_evening;
    for (std::size_t row = begin; row < end; ++row) {
      const auto day = days(row);
      const auto time = times(row);
      record(row, day && time ? std::optional<data::DatetimeMicros>(*day + *time) : std::nullopt,
             unread);
      if (time) {
        late_evening = *time >= late_evening_micros;
        // Past a day only as 24:00 to 24:59 is, not as a leap second at 23:59:60.
        if (day && text_times && *time >= micros_per_day &&
            end_of_day_seconds(cell_text(parts[1], row)))
          count(row, end_of_day);
        continue;
      }
      if (!text_times) continue;
      const std::string cell = cell_text(parts[1], row);
      if (core::trim(cell).empty()) continue;
      switch (past_a_day_of(core::trim(cell), late_evening)) {
        case JoinedRowStamp::PastADay::no:
          break;
        case JoinedRowStamp::PastADay::after_a_late_evening:
          ++unread.past_a_day_after_a_late_evening;
          [[fallthrough]];
        case JoinedRowStamp::PastADay::after_an_earlier_time:
          ++unread.past_a_day;
          break;
      }
    }
  };
  if (days.reads_text_rows() || times.reads_text_rows()) {
    join_rows(0, n, joined.unread, joined.end_of_day);
    return;
  }
  // Values read before (codes' values, numbers): the rows in blocks on the workers.
  constexpr std::size_t rows_per_block = 1 << 15;
  const std::size_t blocks = (n + rows_per_block - 1) / rows_per_block;
  std::vector<UnreadStamps> unread(blocks), end_of_day(blocks);
  tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
    join_rows(b * rows_per_block, std::min(n, (b + 1) * rows_per_block), unread[b], end_of_day[b]);
  });
  for (std::size_t b = 0; b < blocks; ++b) {
    add_later(joined.unread, std::move(unread[b]));
    add_later(joined.end_of_day, std::move(end_of_day[b]));
  }
}

data::ColumnPtr join_parts(std::span<const JoinPart> parts, std::size_t first_row,
                           JoinedTime& joined, const std::optional<std::string>& date_format) {
  const std::size_t n = parts.front().size();
  data::DatetimeValues stamps;
  stamps.micros.assign(n, 0);
  data::Validity validity(n, 1);
  join_parts(parts, first_row, joined, date_format,
             [&](std::size_t row, std::optional<data::DatetimeMicros> stamp) {
               if (stamp)
                 stamps.micros[row] = *stamp;
               else
                 validity[row] = 0;
             });
  if (joined.unread.count == 0) validity.clear();
  return data::make_column(std::move(stamps), std::move(validity));
}

std::vector<JoinPart> as_parts(std::span<const data::Column* const> columns) {
  std::vector<JoinPart> parts;
  for (const data::Column* column : columns) parts.push_back({column, nullptr});
  return parts;
}

}  // namespace

data::ColumnPtr joined_stamps(std::span<const data::Column* const> parts, std::size_t first_row,
                              JoinedTime& joined, const std::optional<std::string>& date_format) {
  return join_parts(as_parts(parts), first_row, joined, date_format);
}

std::optional<data::DatetimeMicros> DateTexts::operator()(std::string_view text) {
  text = core::trim_unicode(text);
  if (text == last_) return last_read_;
  last_ = std::string(text);
  last_read_.reset();
  if (const auto read = parse_datetime(text, format_, true))
    if (read->micros % micros_per_day == 0) last_read_ = read->micros;
  return last_read_;
}

JoinedRowStamp::JoinedRowStamp(const JoinedTime& joined,
                               const std::optional<std::string>& date_format)
    : times_(joined.labels.size() == 2 && compact_times(joined.labels[1])),
      interval_end_(joined.interval_end) {
  if (!date_format) return;
  dates_.emplace(*date_format);
  if (const auto day_first = day_first_form(*date_format)) day_first_dates_.emplace(*day_first);
}

bool JoinedRowStamp::against_month_first(std::span<const std::string_view> parts) {
  return day_first_dates_ && parts.size() == 2 && times_(parts[1]) &&
         (*day_first_dates_)(parts[0]) && !(*dates_)(parts[0]);
}

std::optional<std::int64_t> JoinedRowStamp::time_of_day(std::string_view text) {
  if (const auto time = times_(text)) return time;
  const auto late = end_of_day_seconds(text);
  return late ? std::optional<std::int64_t>(std::llround(*late * 1e6)) : std::nullopt;
}

JoinedRowStamp::PastADay JoinedRowStamp::past_a_day(std::span<const std::string_view> parts) {
  if (parts.size() != 2) return PastADay::no;
  const std::string_view cell = core::trim(parts[1]);
  // A time of day that reads, a clock's end of day too, was taken as the row was joined; a
  // blank passes.
  if (cell.empty() || time_of_day(cell)) return PastADay::no;
  return past_a_day_of(cell, late_evening_);
}

std::optional<data::DatetimeMicros> JoinedRowStamp::operator()(
    std::span<const std::string_view> parts) {
  if (parts.size() > 2) {
    numbers_.resize(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const auto number = data::parse_float64(core::trim(parts[i]));
      if (!number) return std::nullopt;
      numbers_[i] = *number;
    }
    return calendar_stamp(numbers_, interval_end_);
  }
  const auto time = time_of_day(parts[1]);
  if (!time) return std::nullopt;
  late_evening_ = *time >= late_evening_micros;
  const auto date = day(parts[0]);
  if (!date) return std::nullopt;
  ended_a_day_ = *time >= micros_per_day && end_of_day_seconds(parts[1]);
  return *date + *time;
}

std::optional<std::string> joined_date_format(const data::Dataset& sample, TimeParts parts,
                                              JoinedTime& joined,
                                              const JoinedPartsWindows& windows) {
  joined.month_first.reset();
  joined.month_first_unconfirmed = false;
  const data::Column& dates = *sample.fields()[parts.first].column;
  if (dates.type() != data::DataType::String || parts.calendar()) return std::nullopt;
  JoinedDateOrder order(dates, joined.labels[1]);
  order.add(dates, *sample.fields()[parts.first + 1].column);
  if (!order.settled() && windows.read) {
    // The sample leaves the order open: the whole columns choose it, once, in file order, on
    // the workers. Most files settle it early, so the first window is read alone and each batch
    // after it is twice the one before, up to one window a worker: a settled order reads no
    // further, nor, where asked, one where a date does not read day first.
    order = JoinedDateOrder(dates, joined.labels[1]);
    // Counted only past the first window: counting them finds every row of the file.
    std::optional<std::size_t> count;
    const auto more = [&](std::size_t w) {
      if (w > 0 && !count) count = windows.count();
      return !count || w < *count;
    };
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    const auto stops = [&] {
      return order.settled() || (windows.until_day_first_unread && order.day_first_unread());
    };
    std::size_t w = 0;
    for (std::size_t at_once = 1; !stops() && more(w);
         w += at_once, at_once = std::min(2 * at_once, workers)) {
      std::vector<JoinedDateOrder> later(count ? std::min(at_once, *count - w) : 1,
                                         order.later_part());
      tbb::parallel_for(std::size_t{0}, later.size(), [&](std::size_t i) {
        const data::Dataset rows = windows.read(w + i);
        later[i].add(*rows.fields()[0].column, *rows.fields()[1].column);
      });
      for (const JoinedDateOrder& part : later) order.join(part);
    }
    // Stopped on a date that does not read day first, maybe before the last window.
    joined.month_first_unconfirmed = !order.settled() && (!count || w < *count);
  }
  return order.format(joined.month_first, joined.dates_either_way);
}

JoinedTime joined_time(const std::vector<std::string>& names, TimeParts parts,
                       const data::Dataset& sample) {
  JoinedTime joined;
  if (!parts.calendar() && parts.first + 1 < sample.column_count()) {
    const data::Column& times = *sample.fields()[parts.first + 1].column;
    for (std::size_t row = 0; times.type() == data::DataType::String && row < times.size(); ++row) {
      if (!times.is_valid(row) || core::trim(times.strings()[row]).empty()) continue;
      const std::string_view time = core::trim(times.strings()[row]);
      if (day_interval_parts(time) && time_of_day_micros(time)) joined.interval = time;
      break;
    }
  }
  core::UniqueNames unique(names.size());
  std::string name;
  for (std::size_t c = 0; c < names.size(); ++c) {
    if (c < parts.first || c >= parts.first + parts.count) {
      unique.next(names[c]);
      continue;
    }
    if (!name.empty()) name += ' ';
    name += names[c];
    joined.labels.push_back(column_label(names[c], c));
  }
  joined.column = unique.next(name);
  joined.interval_end = parts.interval_end;
  return joined;
}

namespace {

// Whether a sample text column holds a present value and `is` takes each of them.
bool every_present_text_is(const data::Column& sample,
                           const std::function<bool(std::string_view)>& is) {
  if (sample.type() != data::DataType::String) return false;
  bool any = false;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (!sample.is_valid(i)) continue;
    const std::string_view cell = core::trim(sample.strings()[i]);
    if (cell.empty()) continue;
    if (!is(cell)) return false;
    any = true;
  }
  return any;
}

// Whether a text cell is a duration or a time of day (00:01:00, 13:05, 0 days 00:00:00.250000).
bool is_text_duration(std::string_view cell) {
  return duration_text_seconds(cell) || time_of_day_micros(cell);
}

// Whether every present value of a sample text column is a text duration or time of day.
bool holds_text_durations(const data::Column& sample) {
  return every_present_text_is(sample, is_text_duration);
}

// Whether a time of day among the cells of a sample text column writes its zone. A zone is
// written with letters or a sign: a column whose cells hold only digits, blanks and the marks
// between a clock's numbers writes none, and is not read for one.
bool writes_a_zone(const data::Column& sample) {
  const auto may_write_zone = [](std::string_view cell) {
    return cell.find_first_not_of("0123456789:., \t") != std::string_view::npos;
  };
  bool may = false;
  for (std::size_t i = 0; i < sample.size() && !may; ++i)
    may = sample.is_valid(i) && may_write_zone(sample.strings()[i]);
  if (!may) return false;
  TimeOfDayReader reader;
  for (std::size_t i = 0; i < sample.size(); ++i)
    if (sample.is_valid(i) && reader(sample.strings()[i]) && reader.zoned()) return true;
  return false;
}

}  // namespace

bool holds_text_times_of_day(const data::Column& sample) {
  return every_present_text_is(
      sample, [](std::string_view cell) { return time_of_day_micros(cell).has_value(); });
}

bool TextDurations::take(const std::string& name, const data::Column& sample) {
  if (!holds_text_durations(sample)) return false;
  using Of = data::TimeKind::Of;
  // Durations where the name says so, else as the cells call for (read_text_times): the first
  // rows choose here, the whole column when it is read.
  data::TimeKind kind =
      names_durations(name)
          ? data::TimeKind{.of = Of::Duration}
          : read_text_times(sample, {.of = Of::TimeOfDay, .zoned = writes_a_zone(sample)}).kind;
  kind.unit = text_time_unit(sample);
  columns.push_back({name, kind, {}, {}});
  return true;
}

bool TextDurations::holds(std::string_view name) const {
  return std::any_of(columns.begin(), columns.end(),
                     [&](const Found& found) { return found.name == name; });
}

void TextDurations::read_as_durations(std::string_view name) {
  for (Found& found : columns)
    if (found.name == name) found.kind.of = data::TimeKind::Of::Duration;
}

std::optional<data::TimeKind> TextDurations::kind_of(std::string_view name) const {
  const auto found = std::find_if(columns.begin(), columns.end(),
                                  [&](const Found& column) { return column.name == name; });
  if (found == columns.end() || left_out(name)) return std::nullopt;
  return found->kind;
}

bool TextDurations::left_out(std::string_view name) const {
  return times_of_day_alone && std::any_of(columns.begin(), columns.end(), [&](const Found& found) {
           return found.name == name && found.kind.of == data::TimeKind::Of::TimeOfDay;
         });
}

std::string TextDurations::note() const {
  std::vector<std::string> durations, times_of_day, kept;
  for (const Found& found : columns) {
    if (found.kind.of == data::TimeKind::Of::Duration) durations.push_back(found.name);
    if (left_out(found.name))
      times_of_day.push_back(found.name);
    else if (found.kind.of == data::TimeKind::Of::TimeOfDay && beside_dates)
      kept.push_back(found.name);
  }
  if (beside_dates) kept.insert(kept.end(), typed_times_of_day.begin(), typed_times_of_day.end());
  const std::string why =
      ": a time of day is joined to a date only in the column right after a column of dates";
  std::vector<std::string> causes;
  if (!times_of_day.empty())
    causes.push_back("column(s) " + quoted_names(times_of_day) + " of times of day left out" + why);
  if (!kept.empty())
    causes.push_back("column(s) " + quoted_names(kept) +
                     " of times of day kept as seconds of the day, not joined to the dates" + why);
  if (!durations.empty())
    causes.push_back("column(s) " + quoted_names(durations) + " of durations read as seconds");
  for (const Found& found : columns) {
    if (std::string unfit = unfit_cells_note(found.name, found.kind, found.unfit); !unfit.empty())
      causes.push_back(std::move(unfit));
    if (std::string late = end_of_day_note(found.name, found.end_of_day); !late.empty())
      causes.push_back(std::move(late));
  }
  return fmt::format("{}", fmt::join(causes, "; "));
}

data::Dataset with_text_durations_read(const data::Dataset& table, TextDurations& found) {
  if (found.columns.empty()) return table;
  std::vector<data::Field> fields;
  for (const auto& field : table.fields()) {
    if (found.left_out(field.name)) continue;
    const auto kind = found.kind_of(field.name);
    if (!kind || field.column->type() != data::DataType::String) {
      fields.push_back(field);
      continue;
    }
    TextTimes read = read_text_times(*field.column, *kind);
    for (TextDurations::Found& column : found.columns)
      if (column.name == field.name) {
        column.kind = read.kind;
        column.unfit = read.unfit;
        column.end_of_day = read.end_of_day;
      }
    fields.push_back({field.name, std::move(read.seconds)});
  }
  return data::Dataset(std::move(fields));
}

TextDurations text_durations_of(const data::Dataset& sample, const std::optional<std::string>& time,
                                const std::vector<LaterJoin>& pairs, const LaterCells& later) {
  SampleKinds kinds(sample);
  return text_durations_of(kinds, time, pairs, later);
}

TextDurations text_durations_of(SampleKinds& kinds, const std::optional<std::string>& time,
                                const std::vector<LaterJoin>& pairs, const LaterCells& later) {
  const data::Dataset& sample = kinds.sample();
  TextDurations found;
  for (const auto& field : sample.fields()) {
    if (field.name == time || joins_times(pairs, field.name)) continue;
    if (holds_seconds(*field.column) &&
        field.column->time_kind().of == data::TimeKind::Of::TimeOfDay)
      found.typed_times_of_day.push_back(field.name);
    else  // a column that holds nothing in the sample is told by its first cells that do
      found.take(field.name, *telling_cells(field, later));
  }
  // The dates and whether the times of day are alone are looked at only where there are times
  // of day.
  const bool times_of_day = std::any_of(
      found.columns.begin(), found.columns.end(),
      [](const TextDurations::Found& f) { return f.kind.of == data::TimeKind::Of::TimeOfDay; });
  const std::size_t columns = sample.column_count();
  for (std::size_t c = 0;
       (times_of_day || !found.typed_times_of_day.empty()) && c < columns && !found.beside_dates;
       ++c)
    found.beside_dates = kinds.dates_only(c).value_or(false);
  // Times of day are alone where no other column beside the time holds numbers, date-times or
  // durations, looked at up to the first such column.
  const auto another_kind = [&](std::size_t c) {
    const std::string& name = sample.fields()[c].name;
    if (name == time || joins_times(pairs, name)) return false;
    if (const auto kind = found.kind_of(name)) return kind->of == data::TimeKind::Of::Duration;
    const ColumnKind column = kinds.kind(c);
    return column == ColumnKind::numeric || column == ColumnKind::datetime;
  };
  found.times_of_day_alone = times_of_day;
  for (std::size_t c = 0; found.times_of_day_alone && c < columns; ++c)
    found.times_of_day_alone = !another_kind(c);
  return found;
}

std::vector<LaterJoin> later_date_time_pairs(const data::Dataset& sample,
                                             const std::optional<std::string>& time) {
  SampleKinds kinds(sample);
  return later_date_time_pairs(kinds, time);
}

std::vector<LaterJoin> later_date_time_pairs(SampleKinds& kinds,
                                             const std::optional<std::string>& time) {
  const data::Dataset& sample = kinds.sample();
  std::vector<LaterJoin> pairs;
  const auto& fields = sample.fields();
  std::vector<std::string> names = sample.names();
  const std::size_t looked_at = std::min(fields.size(), 1 + RIVAL_SCAN_COLUMNS);
  for (std::size_t c = 0; c + 1 < looked_at; ++c) {
    if (fields[c].name == time || fields[c + 1].name == time) continue;
    if (!kinds.dates_only(c).value_or(false)) continue;
    if (!times_of_day_after_dates(fields[c + 1], {}, {})) continue;
    core::UniqueNames unique(names.size());
    for (const auto& name : names) unique.next(name);
    pairs.push_back({fields[c].name, fields[c + 1].name,
                     unique.next(fields[c].name + " " + fields[c + 1].name)});
    names.push_back(pairs.back().name);
    ++c;
  }
  return pairs;
}

bool joins_times(const std::vector<LaterJoin>& pairs, std::string_view name) {
  return std::any_of(pairs.begin(), pairs.end(),
                     [&](const LaterJoin& pair) { return pair.times == name; });
}

data::ColumnPtr later_pair_stamps(const data::Column& dates, const data::Column& times) {
  JoinedTime joined;
  const std::array<const data::Column*, 2> parts{&dates, &times};
  return joined_stamps(parts, 1, joined);
}

data::Dataset with_later_pairs_joined(const data::Dataset& table,
                                      const std::vector<LaterJoin>& pairs) {
  if (pairs.empty()) return table;
  std::vector<data::Field> fields;
  for (const auto& field : table.fields()) {
    if (joins_times(pairs, field.name)) continue;
    const auto pair = std::find_if(pairs.begin(), pairs.end(),
                                   [&](const LaterJoin& p) { return p.dates == field.name; });
    if (pair == pairs.end() || !table.find(pair->times)) {
      fields.push_back(field);
      continue;
    }
    fields.push_back({pair->name, later_pair_stamps(*field.column, table.column(pair->times))});
  }
  return data::Dataset(std::move(fields));
}

std::string later_pairs_note(const std::vector<LaterJoin>& pairs) {
  std::vector<std::string> notes;
  for (const LaterJoin& pair : pairs)
    notes.push_back(
        dates_with_times_of_day_note(clean_name(pair.dates), clean_name(pair.times),
                                     fmt::format("the date-times of '{}'", clean_name(pair.name))));
  return fmt::format("{}", fmt::join(notes, "; "));
}

std::string dates_with_times_of_day_note(std::string_view dates, std::string_view times,
                                         std::string_view read_as) {
  return fmt::format(
      "the dates of '{}' and the times of day of '{}' beside them were read together as {}", dates,
      times, read_as);
}

void warn_joined_time(std::string_view told_as, const JoinedTime& joined, std::string_view row) {
  if (joined.told && joined.labels.size() == 2) {
    show_warning_notification(fmt::format(
        "{}: {}", told_as, dates_with_times_of_day_note(joined.labels[0], joined.labels[1])));
  } else if (joined.told) {
    std::vector<std::string> quoted;
    for (const auto& label : joined.labels) quoted.push_back("'" + label + "'");
    show_warning_notification(
        fmt::format("{}: the time is spread over the columns {}, which were read together as the "
                    "time",
                    told_as, fmt::join(quoted, ", ")));
  }
  if (!joined.interval.empty())
    show_warning_notification(fmt::format("{}: {}", told_as, interval_note(joined.interval)));
  if (joined.month_first)
    show_warning_notification(month_first_warning(told_as, joined.labels[0], *joined.month_first));
  else if (joined.dates_either_way)
    show_warning_notification(
        either_way_warning(told_as, joined.labels[0], *joined.dates_either_way));
  if (joined.unread.count)
    show_warning_notification(fmt::format("{}: {}", told_as, joined_unread_note(joined, row)));
  if (joined.end_of_day.count)
    show_warning_notification(fmt::format("{}: {}", told_as, joined_end_of_day_note(joined, row)));
}

std::string joined_unread_note(const JoinedTime& joined, std::string_view row) {
  const UnreadStamps& unread = joined.unread;
  return fmt::format("{}row(s) whose {} not read have no time stamp, the first at {} {}: '{}'",
                     unread.counted ? std::to_string(unread.count) + " " : "",
                     joined.labels.size() == 2 ? "date or time of day does" : "calendar numbers do",
                     row, unread.first_row, unread.first_text);
}

std::string joined_end_of_day_note(const JoinedTime& joined, std::string_view row) {
  const UnreadStamps& late = joined.end_of_day;
  return fmt::format(
      "{}row(s) whose time of day in '{}' is from 24:00:00 to 24:59:59, a clock that ends its "
      "days at 24:00, read as the first hour of the next day, the first at {} {}: '{}'",
      late.counted ? std::to_string(late.count) + " " : "", joined.labels[1], row, late.first_row,
      late.first_text);
}

bool time_is_datetime(const data::LoadResult& result) {
  return result.metadata_list && !result.metadata_list->empty() && result.metadata_list->front() &&
         result.metadata_list->front()->is_datetime();
}

namespace {

// A table with the parts of its time made one column of stamps as the rows are read.
class JoinedStampsFrame final : public data::LazyFrameLike, public data::SecondsReading {
 public:
  JoinedStampsFrame(data::LazyFramePtr base, std::vector<std::string> parts, JoinedTime time,
                    std::optional<std::string> date_format, TableWindows windows)
      : base_(std::move(base)),
        parts_(std::move(parts)),
        time_(std::move(time)),
        date_format_(std::move(date_format)),
        windows_(std::move(windows)) {
    time_.unread = {};
    time_.end_of_day = {};
  }

  data::Schema collect_schema() const override {
    data::Schema schema;
    for (auto& [name, type] : base_->collect_schema().fields) {
      if (name == parts_.front())
        schema.fields.emplace_back(time_.column, data::DataType::Datetime);
      else if (std::find(parts_.begin(), parts_.end(), name) == parts_.end())
        schema.fields.emplace_back(name, type);
    }
    return schema;
  }

  data::Dataset run(const data::LazyQuery& query) const override { return read(query, {}); }

  bool reads_as_seconds(std::string_view column) const override {
    if (column == time_.column) return true;
    const auto* base = dynamic_cast<const data::SecondsReading*>(base_.get());
    return base && base->reads_as_seconds(column);
  }

  data::Dataset read(
      const data::LazyQuery& query,
      const std::vector<std::optional<data::Instant>>& seconds_since) const override {
    const std::vector<data::ColumnExpr> wanted =
        query.columns ? *query.columns : all_columns(collect_schema());
    data::LazyQuery base_query{std::vector<data::ColumnExpr>{}, query.every, query.head};
    std::vector<std::optional<data::Instant>> base_seconds;
    bool stamps_wanted = false;
    std::optional<data::Instant> stamps_since;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      const data::ColumnExpr& expr = wanted[i];
      const std::optional<data::Instant> since =
          i < seconds_since.size() ? seconds_since[i] : std::nullopt;
      if (expr.name == time_.column) {
        stamps_wanted = true;
        stamps_since = since;
      } else if (std::find(parts_.begin(), parts_.end(), expr.name) != parts_.end()) {
        throw data::ColumnNotFound(expr.name);
      } else {
        base_query.columns->push_back(expr);
        base_seconds.push_back(since);
      }
    }
    const auto* base_in_seconds = dynamic_cast<const data::SecondsReading*>(base_.get());
    data::Dataset from_base;
    data::ColumnPtr stamps;
    // The other columns and the stamps at once: each read leaves workers idle at its end.
    tbb::parallel_invoke(
        [&] {
          if (!base_query.columns->empty())
            from_base = base_in_seconds ? base_in_seconds->read(base_query, base_seconds)
                                        : base_->run(base_query);
        },
        [&] {
          if (stamps_wanted) stamps = stamps_of(query, stamps_since);
        });
    std::vector<data::Field> fields;
    std::size_t next_base = 0;
    for (const auto& expr : wanted) {
      if (expr.name != time_.column) {
        fields.push_back(from_base.fields()[next_base++]);
        continue;
      }
      fields.push_back(
          {expr.name, expr.cast ? data::cast(stamps, *expr.cast, expr.mode).column : stamps});
    }
    return data::Dataset(std::move(fields));
  }

  std::optional<UnreadStamps> unread_in_whole_read() const {
    const std::lock_guard lock(mutex_);
    return whole_read_unread_;
  }
  std::optional<UnreadStamps> unread_in_windows(const std::vector<std::size_t>& windows) const {
    if (!windows_.read) return std::nullopt;
    std::vector<std::size_t> first_rows(windows_.count + 1, 0);
    for (std::size_t w = 0; w < windows_.count; ++w)
      first_rows[w + 1] = first_rows[w] + windows_.rows(w);
    std::vector<UnreadStamps> unread(windows.size());
    tbb::parallel_for(std::size_t{0}, windows.size(), [&](std::size_t i) {
      JoinedTime of_window = time_;
      join_window(windows[i], 1 + first_rows[windows[i]], of_window,
                  [](std::size_t, std::optional<data::DatetimeMicros>) {});
      unread[i] = std::move(of_window.unread);
    });
    UnreadStamps all;
    for (UnreadStamps& of_window : unread) add_later(all, std::move(of_window));
    return all;
  }
  std::optional<UnreadStamps> end_of_day_in_whole_read() const {
    const std::lock_guard lock(mutex_);
    return whole_read_end_of_day_;
  }

 private:
  static std::vector<data::ColumnExpr> all_columns(const data::Schema& schema) {
    std::vector<data::ColumnExpr> columns;
    for (const auto& field : schema.fields) columns.push_back(data::col(field.first));
    return columns;
  }

  // Joins the rows of window `w`, the first of them row `first_row`, giving each row's stamp to
  // `put`: the text parts of a date and a time of day as codes where the windows give them.
  template <class Put>
  void join_window(std::size_t w, std::size_t first_row, JoinedTime& time, Put&& put) const {
    const bool codes = windows_.read_codes && parts_.size() == 2;
    std::vector<std::optional<data::CodedTexts>> coded(parts_.size());
    std::vector<std::string> uncoded;
    for (std::size_t i = 0; i < parts_.size(); ++i)
      if (!codes || !(coded[i] = windows_.read_codes(parts_[i], w))) uncoded.push_back(parts_[i]);
    const data::Dataset plain = uncoded.empty() ? data::Dataset() : windows_.read(uncoded, w);
    std::vector<JoinPart> parts(parts_.size());
    for (std::size_t i = 0, next = 0; i < parts_.size(); ++i) {
      if (coded[i])
        parts[i].coded = &*coded[i];
      else
        parts[i].column = plain.fields()[next++].column.get();
      if (parts[i].size() != windows_.rows(w))
        throw std::runtime_error("the file changed while it was read");
    }
    join_parts(parts, first_row, time, date_format_, put);
  }

  // The stamps of the rows `part_columns` holds, the first of them row `first_row`.
  data::ColumnPtr join(const data::Dataset& part_columns, std::size_t first_row,
                       JoinedTime& time) const {
    std::vector<const data::Column*> parts;
    for (const auto& field : part_columns.fields()) parts.push_back(field.column.get());
    return joined_stamps(parts, first_row, time, date_format_);
  }

  // The stamps of the rows the query asks for; as seconds since `since` where given.
  data::ColumnPtr stamps_of(const data::LazyQuery& query,
                            const std::optional<data::Instant>& since) const {
    std::vector<data::ColumnExpr> parts;
    for (const auto& name : parts_) parts.push_back(data::col(name));
    JoinedTime time = time_;
    if (query.every > 1 || query.head || !windows_.read)
      return in_seconds(join(base_->run({parts, query.every, query.head}), 1, time), since);
    // Every row: the parts a window at a time, several at once, so that memory never holds
    // their text whole.
    std::vector<std::size_t> first_rows(windows_.count + 1, 0);
    for (std::size_t w = 0; w < windows_.count; ++w)
      first_rows[w + 1] = first_rows[w] + windows_.rows(w);
    data::DatetimeValues stamps;
    std::vector<double> seconds;
    if (since) {
      // Every row is written below: a kept array, or fresh memory made resident on the pool.
      std::array<data::FillValues, 1> arrays{std::vector<double>()};
      data::values_to_fill(arrays, first_rows.back());
      seconds = std::get<std::vector<double>>(std::move(arrays[0]));
    } else {
      stamps.micros.resize(first_rows.back());
    }
    data::Validity validity;  // made at the first row without a stamp
    std::once_flag validity_made;
    std::vector<UnreadStamps> unread(windows_.count), end_of_day(windows_.count);
    // Each window's stamps go straight to their rows.
    tbb::parallel_for(std::size_t{0}, windows_.count, [&](std::size_t w) {
      JoinedTime of_window = time_;
      const std::size_t offset = first_rows[w];
      join_window(w, 1 + offset, of_window,
                  [&](std::size_t row, std::optional<data::DatetimeMicros> stamp) {
                    const std::size_t at = offset + row;
                    if (since)
                      seconds[at] = stamp ? data::seconds_between(*since, data::Instant{*stamp})
                                          : std::numeric_limits<double>::quiet_NaN();
                    else
                      stamps.micros[at] = stamp.value_or(0);
                    if (stamp) return;
                    std::call_once(validity_made, [&] { validity.assign(first_rows.back(), 1); });
                    validity[at] = 0;
                  });
      unread[w] = std::move(of_window.unread);
      end_of_day[w] = std::move(of_window.end_of_day);
    });
    for (std::size_t w = 0; w < windows_.count; ++w) {
      add_later(time.unread, std::move(unread[w]));
      add_later(time.end_of_day, std::move(end_of_day[w]));
    }
    {
      const std::lock_guard lock(mutex_);
      whole_read_unread_ = time.unread;
      whole_read_end_of_day_ = time.end_of_day;
    }
    if (since)
      return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds);
    return data::make_column(std::move(stamps), std::move(validity));
  }

  // The stamps `stamps`, as seconds since `since` where given, a stamp missing as NaN; on
  // every core.
  static data::ColumnPtr in_seconds(data::ColumnPtr stamps,
                                    const std::optional<data::Instant>& since) {
    if (!since) return stamps;
    const std::size_t rows = stamps->size();
    const std::span<const data::DatetimeMicros> micros = stamps->datetimes();
    // Every row is written below: a kept array, or fresh memory made resident on the pool.
    std::array<data::FillValues, 1> arrays{std::vector<double>()};
    data::values_to_fill(arrays, rows);
    std::vector<double> seconds = std::get<std::vector<double>>(std::move(arrays[0]));
    data::Validity validity(stamps->has_nulls() ? rows : 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, rows, 65'536), [&](const auto& range) {
      for (std::size_t row = range.begin(); row < range.end(); ++row) {
        const bool valid = stamps->is_valid(row);
        seconds[row] = valid ? data::seconds_between(*since, data::Instant{micros[row]})
                             : std::numeric_limits<double>::quiet_NaN();
        if (!validity.empty()) validity[row] = valid;
      }
    });
    return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds);
  }

  data::LazyFramePtr base_;
  std::vector<std::string> parts_;
  JoinedTime time_;
  std::optional<std::string> date_format_;
  TableWindows windows_;
  mutable std::mutex mutex_;
  mutable std::optional<UnreadStamps> whole_read_unread_;
  mutable std::optional<UnreadStamps> whole_read_end_of_day_;
};

}  // namespace

LaterCells first_filled_cells(const TableWindows& windows) {
  if (!windows.read) return {};
  return first_filled_cells([&windows](const std::string& column, std::size_t window) {
    return window < windows.count ? windows.read({column}, window).fields().front().column
                                  : nullptr;
  });
}

std::optional<JoinedTable> with_joined_stamps(const data::LazyFramePtr& table,
                                              const data::Dataset& sample,
                                              const TableWindows& windows, const TimeJoin& join) {
  const std::optional<TimeParts>& parts = join.parts;
  if (!parts) return std::nullopt;
  const std::vector<std::string> names = sample.names();
  std::vector<std::string> part_names(
      names.begin() + static_cast<std::ptrdiff_t>(parts->first),
      names.begin() + static_cast<std::ptrdiff_t>(parts->first + parts->count));
  JoinedTime time = join.time;
  time.dates_are_instants = parts->count == 2 && !parts->calendar() && windows.holds_instants &&
                            windows.holds_instants(part_names.front());
  const std::optional<std::string> date_format =
      joined_date_format(sample, *parts, time,
                         {[&] { return windows.count; },
                          windows.read ? [&](std::size_t w) { return windows.read(part_names, w); }
                                       : std::function<data::Dataset(std::size_t)>()});
  auto frame =
      std::make_shared<const JoinedStampsFrame>(table, part_names, time, date_format, windows);
  std::vector<const data::Column*> sample_parts;
  for (const auto& name : part_names) sample_parts.push_back(&sample.column(name));
  joined_stamps(sample_parts, 1, time, date_format);
  std::size_t rows = 0;
  for (std::size_t w = 0; w < windows.count; ++w) rows += windows.rows(w);
  time.unread.counted = windows.rows && rows == sample.row_count();
  time.end_of_day.counted = time.unread.counted;
  return JoinedTable{frame,
                     std::move(time),
                     [frame] { return frame->unread_in_whole_read(); },
                     [frame] { return frame->end_of_day_in_whole_read(); },
                     part_names,
                     [frame](const std::vector<std::size_t>& windows) {
                       return frame->unread_in_windows(windows);
                     }};
}

}  // namespace trazzo::loaders
