#include "loaders/time_column.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <functional>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include "core/strings.hpp"
#include "core/system_time.hpp"
#include "data/number_text.hpp"
#include "formats/csv/number_cell.hpp"
#include "loaders/base.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"

namespace trazzo::loaders {
namespace {

std::string quote(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "None"; }

const std::set<std::string>& time_names() {
  static const std::set<std::string> names = {
      "date",         "date and time", "date time",  "datetime", "domain",    "elapsed",
      "elapsed time", "local time",    "sec",        "seconds",  "secs",      "t",
      "time",         "time ms",       "time s",     "time sec", "time secs", "time seconds",
      "time stamp",   "timestamp",     "timestamps", "times",    "utc",       "utc time"};
  return names;
}

data::ColumnPtr text_column(const std::vector<std::string>& texts) {
  data::StringValues values;
  for (const auto& t : texts) values.push_back(t);
  return data::make_column(std::move(values));
}

// True when the texts read as datetimes with `fmt` or the preference formats, all but a few
// of them where one format reads all the others (parse_datetime_series).
bool parses(const std::vector<std::string>& texts, const std::optional<std::string>& fmt) {
  if (texts.empty() || std::none_of(texts.front().begin(), texts.front().end(),
                                    [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  UnreadTexts unread;
  return series_reading(*text_column(texts), fmt, &unread).has_value();
}

std::string display_first_name(const std::string& first) {
  const std::string cleaned = clean_name(first);
  return cleaned.empty() ? "(unnamed)" : cleaned;
}

}  // namespace

bool names_are_numbers(const std::vector<std::string>& names) {
  return std::all_of(names.begin(), names.end(),
                     [](const std::string& name) { return data::parse_float64(name).has_value(); });
}

std::string name_by_place(std::size_t column) { return "column_" + std::to_string(column + 1); }

bool names_by_place(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] != name_by_place(i)) return false;
  return !names.empty();
}

std::string numbers_read_as_row(const std::vector<std::string>& names) {
  return fmt::format(
      "holds numbers alone and was read as a row: its columns are named {}",
      names.size() == 1 ? names.front() : fmt::format("{} to {}", names.front(), names.back()));
}

std::string TimeChoice::describe() const {
  return "TimeChoice(column=" + quote(column) + ", datetime_format=" + quote(datetime_format) +
         ", skip=" + (skip ? "True" : "False") + ")";
}

std::string clean_name(std::string_view name) {
  name = core::trim(name);
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  return std::string(core::trim(name));
}

std::string column_label(std::string_view name, std::size_t position) {
  std::string label = clean_name(name);
  if (label.empty()) label = "(unnamed " + std::to_string(position + 1) + ")";
  return label;
}

std::optional<std::string> find_column(const std::vector<std::string>& columns,
                                       std::string_view name) {
  if (std::find(columns.begin(), columns.end(), name) != columns.end()) return std::string(name);
  const std::string wanted = clean_name(name);
  for (const auto& column : columns)
    if (clean_name(column) == wanted) return column;
  return std::nullopt;
}

bool looks_like_time_name(std::string_view name) {
  // Lower case; every (...) or [...] part (the shortest span) becomes a blank; every run of
  // other characters than a-z and 0-9 becomes one blank. Written out by hand: column names come
  // from files and may be long.
  const std::string cleaned = clean_name(name);
  // Past the last closing mark no opening one is closed: known up front, so that a name of
  // many unclosed brackets is not searched to its end once for each.
  const std::size_t last_paren = cleaned.rfind(')'), last_bracket = cleaned.rfind(']');
  std::string without_units;
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    const char c = cleaned[i];
    const std::size_t last = c == '(' ? last_paren : last_bracket;
    if ((c == '(' || c == '[') && last != std::string::npos && last > i) {
      const std::size_t close = cleaned.find(c == '(' ? ')' : ']', i + 1);
      if (close != std::string::npos) {
        without_units += ' ';
        i = close;
        continue;
      }
    }
    without_units += core::to_lower(c);
  }
  std::string normalised;
  for (char c : without_units) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (word)
      normalised += c;
    else if (!normalised.empty() && normalised.back() != ' ')
      normalised += ' ';
  }
  if (!normalised.empty() && normalised.back() == ' ') normalised.pop_back();
  return time_names().count(normalised) > 0;
}

namespace {

// Whether the value at `row` carries information: present, and for text not blank.
bool carries_information(const data::Column& column, std::size_t row) {
  if (!column.is_valid(row)) return false;
  return column.type() != data::DataType::String || !core::trim(column.strings()[row]).empty();
}

}  // namespace

SampleValues sample_values(const data::Column& column) {
  SampleValues out;
  out.type = column.type();
  for (std::size_t i = 0; i < column.size(); ++i) {
    if (!carries_information(column, i)) continue;
    switch (column.type()) {
      case data::DataType::String:
        out.texts.emplace_back(core::trim(column.strings()[i]));
        break;
      case data::DataType::Float32:
        out.numbers.push_back(column.float32()[i]);
        break;
      case data::DataType::Float64:
        out.numbers.push_back(column.float64()[i]);
        break;
      case data::DataType::Datetime:
        out.numbers.push_back(static_cast<double>(column.datetimes()[i]));
        break;
    }
  }
  return out;
}

bool holds_sample_value(const data::Column& column) {
  for (std::size_t i = 0; i < column.size(); ++i)
    if (carries_information(column, i)) return true;
  return false;
}

std::optional<std::vector<double>> sample_numbers(const SampleValues& values) {
  if (values.type == data::DataType::Datetime) return std::nullopt;
  if (values.type != data::DataType::String) return values.numbers;
  std::vector<double> out;
  out.reserve(values.texts.size());
  for (const auto& text : values.texts) {
    const auto number = data::parse_float64(text);
    if (!number) return std::nullopt;
    out.push_back(*number);
  }
  return out;
}

ColumnLook::ColumnLook(const data::Column& column)
    : values(sample_values(column)), numbers(sample_numbers(values)) {}

namespace {

ColumnKind kind_of(const ColumnLook& look, const std::optional<std::string>& fmt = std::nullopt) {
  // Date-times are a kind of their own even where the sample holds none of them (stamps
  // joined from parts whose first rows lack a time of day).
  if (look.values.type == data::DataType::Datetime) return ColumnKind::datetime;
  if (look.values.size() == 0) return ColumnKind::empty;
  if (look.numbers) return ColumnKind::numeric;
  if (look.values.type == data::DataType::String && parses(look.values.texts, fmt))
    return ColumnKind::datetime;
  return ColumnKind::text;
}

bool increasing(const ColumnLook& look, bool strict = false) {
  const auto& numbers = look.numbers;
  if (!numbers || numbers->empty()) return false;
  for (std::size_t i = 1; i < numbers->size(); ++i) {
    const double step = (*numbers)[i] - (*numbers)[i - 1];
    if (strict ? !(step > 0) : !(step >= 0)) return false;
  }
  return true;
}

}  // namespace

ColumnKind column_kind(const data::Column& column, const std::optional<std::string>& fmt) {
  return kind_of(ColumnLook(column), fmt);
}

bool is_increasing(const data::Column& column, bool strict) {
  return increasing(ColumnLook(column), strict);
}

SampleKinds::SampleKinds(const data::Dataset& sample)
    : sample_(&sample), kinds_(sample.column_count()), dates_only_(sample.column_count()) {}

const ColumnLook& SampleKinds::look(std::size_t column) {
  auto found = looks_.find(column);
  if (found == looks_.end())
    found = looks_.emplace(column, ColumnLook(*sample_->fields()[column].column)).first;
  return found->second;
}

ColumnKind SampleKinds::kind(std::size_t column) {
  // The look of a column that detection looks at is kept for its other questions; those of the
  // columns past them, which a set-up may ask of a million columns, are not.
  if (!kinds_[column])
    kinds_[column] = column <= RIVAL_SCAN_COLUMNS || looks_.count(column)
                         ? kind_of(look(column))
                         : column_kind(*sample_->fields()[column].column);
  return *kinds_[column];
}

std::optional<bool> SampleKinds::dates_only(std::size_t column) {
  if (!dates_only_[column])
    dates_only_[column] = holds_dates_only(*sample_->fields()[column].column);
  return *dates_only_[column];
}

namespace {

bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool date_separator(char c) { return c == '-' || c == '/' || c == '.' || c == ' '; }

}  // namespace

bool looks_like_date(std::string_view text) {
  const std::size_t n = text.size();
  // The length of the run of characters that `holds` from `from` on.
  const auto run = [&](std::size_t from, bool (*holds)(char)) {
    std::size_t end = from;
    while (end < n && holds(text[end])) ++end;
    return end - from;
  };
  const auto digit_at = [&](std::size_t at) { return at < n && ascii_digit(text[at]); };
  if (run(0, ascii_digit) >= 8) return true;  // 20240105
  for (std::size_t at = 1; at < n; ++at) {
    // 1/2/2024, 01-Jan-24: a digit, a separator, up to nine letters or digits, a separator and
    // a digit.
    if (date_separator(text[at]) && ascii_digit(text[at - 1])) {
      const std::size_t middle =
          run(at + 1, [](char c) { return ascii_digit(c) || ascii_letter(c); });
      const std::size_t second = at + 1 + middle;
      if (middle >= 1 && middle <= 9 && second < n && date_separator(text[second]) &&
          digit_at(second + 1))
        return true;
    }
    // Jan 5, 2024: three letters, a blank, a day of one or two digits, a comma and a blank, and
    // two digits.
    if (text[at] == ' ' && at >= 3 && ascii_letter(text[at - 1]) && ascii_letter(text[at - 2]) &&
        ascii_letter(text[at - 3])) {
      const std::size_t day = run(at + 1, ascii_digit);
      const std::size_t comma = at + 1 + day;
      if (day >= 1 && day <= 2 && comma + 1 < n && text[comma] == ',' && text[comma + 1] == ' ' &&
          digit_at(comma + 2) && digit_at(comma + 3))
        return true;
    }
  }
  return false;
}

namespace {

std::optional<std::string> datetime_format_of(const SampleValues& values) {
  if (values.type != data::DataType::String || values.texts.empty()) return std::nullopt;
  // An interval is as long as its start, which is its stamp (parse_datetime).
  const std::string_view first = values.texts.front();
  if (interval_start(first).value_or(first.substr(0, first.rfind('/'))).size() > 40)
    return std::nullopt;
  if (!looks_like_date(values.texts.front())) return std::nullopt;
  for (const std::string* format : candidate_forms(values.texts.front())) {
    if (!parse_datetime(values.texts.front(), *format)) continue;
    // A two-digit year last reads year first too: the one whose steps the stamps call for.
    if (parses_with(values.texts, *format))
      return two_digit_year_order(*text_column(values.texts), {*format}).format;
  }
  // Rows in several forms, some of them none of the Preferences formats (a re-save that left
  // the seconds off some): each read in its own.
  const std::vector<std::string_view> stamps(values.texts.begin(), values.texts.end());
  UnreadTexts unread;
  return mixed_forms(
      stamps, [](std::string_view stamp) { return known_forms(stamp); }, few_unread(stamps.size()),
      unread);
}

}  // namespace

std::optional<std::string> detect_datetime_format(const data::Column& column) {
  return datetime_format_of(sample_values(column));
}

std::vector<std::string> sample_formats(const data::Column& column) {
  const SampleValues values = sample_values(column);
  std::vector<std::string> formats;
  if (values.type != data::DataType::String || values.texts.empty()) return formats;
  for (const std::string* format : candidate_forms(values.texts.front()))
    if (parses_with(values.texts, *format)) formats.push_back(*format);
  return formats;
}

namespace {

// A table of one column of numbers that rise: a meter's count or a measurement, which is the
// data. Taken as the time, it would leave nothing to plot.
bool lone_rising_column(SampleKinds& sample) {
  return sample.sample().column_count() == 1 && sample.kind(0) == ColumnKind::numeric &&
         increasing(sample.look(0));
}

}  // namespace

std::optional<double> number_at(const data::Column& column, std::size_t row) {
  if (!column.is_valid(row)) return std::nullopt;
  switch (column.type()) {
    case data::DataType::String:
      return data::parse_float64(core::trim(column.strings()[row]));
    case data::DataType::Float32:
      return column.float32()[row];
    case data::DataType::Float64:
      return column.float64()[row];
    default:
      return std::nullopt;
  }
}

std::optional<std::string> split_time_note(const data::Dataset& sample, const TimeChoice& plan) {
  SampleKinds kinds(sample);
  return split_time_note(kinds, plan);
}

std::optional<std::string> split_time_note(SampleKinds& kinds, const TimeChoice& plan) {
  const data::Dataset& sample = kinds.sample();
  if (!plan.column) {
    if (!lone_rising_column(kinds)) return std::nullopt;
    return fmt::format(
        "'{}', the only column, rises as a time would, but it was read as the data, against the "
        "row number",
        column_label(sample.names().front(), 0));
  }
  // Calendar columns, each a part of the time.
  if (names_a_calendar_part(*plan.column)) {
    std::vector<std::string> parts;
    for (const auto& name : sample.names())
      if (names_a_calendar_part(name)) parts.push_back(fmt::format("'{}'", clean_name(name)));
    if (parts.size() >= 2)
      return fmt::format(
          "the time is spread over the columns {}, which are not read together: the time axis "
          "is '{}' alone",
          fmt::join(parts, ", "), clean_name(*plan.column));
  }
  const auto position = sample.find(*plan.column);
  if (!position) return std::nullopt;
  const data::Column& time = *sample.fields()[*position].column;
  // Intervals, each read as its start.
  if (time.type() == data::DataType::String)
    for (std::size_t row = 0; row < time.size(); ++row)
      if (carries_information(time, row)) {
        const std::string_view stamp = core::trim(time.strings()[row]);
        if (interval_start(stamp)) return interval_note(stamp);
        break;
      }
  if (*position + 1 >= sample.column_count()) return std::nullopt;
  const data::Field& next = sample.fields()[*position + 1];
  bool repeats = false, starts_again = false;
  std::optional<std::pair<double, double>> last;  // the time and the count of the row before
  for (std::size_t row = 0; row < sample.row_count(); ++row) {
    const auto t = number_at(time, row), count = number_at(*next.column, row);
    if (!t || !count) return std::nullopt;
    if (last) {
      if (*t == last->first && *count > last->second)
        repeats = true;
      else if (*t > last->first && *count < last->second)
        starts_again = true;
      else
        return std::nullopt;
    }
    last = {*t, *count};
  }
  if (!repeats || !starts_again) return std::nullopt;
  return fmt::format(
      "the time '{0}' repeats while '{1}' counts on within each of its values, so the rows of one "
      "'{0}' stack on one instant: the two columns together give the time, which is not read",
      clean_name(*plan.column), clean_name(next.name));
}

bool names_time_not_unit(std::string_view name) {
  static const std::set<std::string> time_units = {"s", "sec", "secs", "seconds", "t"};
  return looks_like_time_name(name) && !time_units.count(core::to_lower(clean_name(name)));
}

namespace {

// Whether `text` may end in a zone's abbreviation after blanks after a digit, as unread_zone's
// expression takes it: two to five letters, no letter or digit before them, a digit before that.
// Looked at first: the expression costs many times more.
bool may_end_in_zone(std::string_view text) {
  std::size_t letters = 0;
  while (letters < text.size() && ascii_letter(text[text.size() - 1 - letters])) ++letters;
  const std::string_view before = text.substr(0, text.size() - letters);
  return letters >= 2 && letters <= 5 && !before.empty() && !ascii_digit(before.back()) &&
         std::any_of(before.begin(), before.end(), ascii_digit);
}

// The zone abbreviation after the time of a text column's stamps, given as its sample values
// (2000-01-01 00:00:00 IST), when the stamps read as date-times without it, and it is none that
// is read.
std::optional<std::string> unread_zone(const SampleValues& values) {
  static const std::regex zoned(R"((.*\d)\s+([A-Za-z]{2,5}))");
  if (values.type != data::DataType::String || values.texts.empty()) return std::nullopt;
  if (!may_end_in_zone(values.texts.front())) return std::nullopt;
  std::smatch match;
  if (!std::regex_match(values.texts.front(), match, zoned)) return std::nullopt;
  const std::string zone = match[2];
  std::vector<std::string> without_zone;
  for (const auto& text : values.texts) {
    if (!std::regex_match(text, match, zoned) || match[2] != zone) return std::nullopt;
    without_zone.push_back(match[1]);
  }
  if (!detect_datetime_format(*text_column(without_zone))) return std::nullopt;
  return zone;
}

// The first of a text column's sample values where they look like date-times that no form
// reads: a date of digits (also run together before a T), a clock beside a year, or any text
// under a name that says time. A time of day or a duration alone is no date-time.
std::optional<std::string> unread_time_form(const SampleValues& values, std::string_view name) {
  static const std::regex stamp_like(
      R"(\d{1,4}[-/.]\d{1,2}[-/.]\d{1,4}|\d{8}T\d|\d{1,2}:\d{2}.*\b\d{4}\b|\b\d{4}\b.*\d{1,2}:\d{2})");
  if (values.type != data::DataType::String || values.texts.empty()) return std::nullopt;
  const std::string& first = values.texts.front();
  if (time_of_day_micros(first)) return std::nullopt;
  // Each form of the expression has a digit before a separator, a colon or a T: a text without
  // one is not searched.
  const auto digit_then_mark = [&](std::size_t at) {
    return ascii_digit(first[at]) &&
           std::string_view("-/.:T").find(first[at + 1]) != std::string_view::npos;
  };
  bool marked = false;
  for (std::size_t at = 0; at + 1 < first.size() && !marked; ++at) marked = digit_then_mark(at);
  if (!looks_like_time_name(name) && !(marked && std::regex_search(first, stamp_like)))
    return std::nullopt;
  return first;
}

// Where a format reads the first stamp of a text column but not all of the others: which rows it
// does not read, as the time question names them ("reads as date-times (%Y-%m-%d %H:%M:%S) but
// for 40 of its 200 first values, the first at data row 3: 'n/a'"); none otherwise.
std::optional<std::string> unread_stamps(const data::Column& column,
                                         const std::optional<std::string>& fmt) {
  if (column.type() != data::DataType::String) return std::nullopt;
  std::optional<std::size_t> first;
  std::size_t present = 0;
  for (std::size_t row = 0; row < column.size(); ++row)
    if (carries_information(column, row) && (++present, !first)) first = row;
  if (!first) return std::nullopt;
  const std::string_view first_stamp = core::trim(column.strings()[*first]);
  // The formats of the time question, then every form a stamp may take.
  std::vector<const std::string*> formats;
  const std::vector<std::string> listed = series_formats(fmt);
  for (const std::string& format : listed) formats.push_back(&format);
  for (const std::string* format : candidate_forms(first_stamp)) formats.push_back(format);
  for (const std::string* format : formats) {
    if (!parse_datetime(first_stamp, *format)) continue;
    UnreadTexts unread;
    for (std::size_t row = *first + 1; row < column.size(); ++row) {
      if (!carries_information(column, row)) continue;
      const std::string_view stamp = core::trim(column.strings()[row]);
      if (parse_datetime(stamp, *format, true)) continue;
      if (unread.count++ == 0) {
        unread.first_row = row;
        unread.first_text = std::string(stamp);
      }
    }
    if (unread.count == 0) return std::nullopt;
    return fmt::format(
        "reads as date-times ({}) but for {} of its {} first values, the first at "
        "data row {}: '{}'",
        *format, unread.count, present, unread.first_row + 1, unread.first_text);
  }
  return std::nullopt;
}

}  // namespace

namespace {

// `format` with every one of `swaps` (from, to) made, in each of its forms; none where it holds
// none of them.
std::optional<std::string> swapped_in(
    std::string_view format, const std::vector<std::pair<std::string, std::string>>& swaps) {
  std::string out(format);
  bool any = false;
  for (const auto& [from, to] : swaps)
    for (std::size_t at = out.find(from); at != std::string::npos;
         at = out.find(from, at + to.size())) {
      out.replace(at, from.size(), to);
      any = true;
    }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> month_first_form(std::string_view format) {
  static const std::vector<std::pair<std::string, std::string>> swaps = {
      {"%d/%m", "%m/%d"}, {"%d-%m", "%m-%d"}, {"%d.%m", "%m.%d"}};
  return swapped_in(format, swaps);
}

std::optional<std::string> day_first_form(std::string_view format) {
  // Month and day before the year: year first (%Y-%m-%d) has no day-first form.
  static const std::vector<std::pair<std::string, std::string>> swaps = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char separator : {'/', '-', '.'})
      for (const char year : {'Y', 'y'})
        out.emplace_back(fmt::format("%m{0}%d{0}%{1}", separator, year),
                         fmt::format("%d{0}%m{0}%{1}", separator, year));
    return out;
  }();
  return swapped_in(format, swaps);
}

std::optional<std::string> other_date_order(std::string_view format) {
  if (auto month_first = month_first_form(format)) return month_first;
  return day_first_form(format);
}

std::optional<std::string> year_first_form(std::string_view format) {
  static const std::vector<std::pair<std::string, std::string>> swaps = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char separator : {'/', '-', '.'})
      out.emplace_back(fmt::format("%d{0}%m{0}%y", separator),
                       fmt::format("%y{0}%m{0}%d", separator));
    return out;
  }();
  return swapped_in(format, swaps);
}

StampReading two_digit_year_order(const data::Column& stamps, StampReading reading) {
  const std::optional<std::string> year_first = year_first_form(reading.format);
  if (!year_first) return reading;
  // The rules that keep day first or take month first weigh year last against year first.
  DayOrMonthFirst order(reading.format, *year_first, reading.fraction_dot);
  for (std::size_t row = 0; row < stamps.size() && !order.day_first_stays(); ++row)
    if (stamps.is_valid(row)) order.add(stamps.strings()[row]);
  if (order.month_first()) reading.format = *year_first;
  return reading;
}

namespace {

// Whether the first form of `reading` (of several or one) that reads `stamp` has a two-digit
// year.
bool reads_two_digit_year(std::string_view stamp, const StampReading& reading) {
  const std::string_view format = reading.format;
  for (std::size_t at = 0; at < format.size();) {
    const std::size_t end = std::min(format.find(form_separator, at), format.size());
    const std::string form(format.substr(at, end - at));
    if (read_stamp(stamp, {form, reading.fraction_dot}, false))
      return form.find("%y") != std::string::npos;
    at = end + form_separator.size();
  }
  return false;
}

}  // namespace

std::optional<std::string> two_digit_year_note(std::string_view column,
                                               const std::vector<std::string>& stamps,
                                               const StampReading& reading) {
  if (reading.format.find("%y") == std::string::npos) return std::nullopt;
  // The example is a stamp whose year is written with two digits, where four-digit ones come
  // first.
  const auto two_digits = std::find_if(stamps.begin(), stamps.end(), [&](const std::string& s) {
    return reads_two_digit_year(s, reading);
  });
  if (two_digits == stamps.end()) return std::nullopt;
  const std::string& stamp = *two_digits;
  const auto instant = read_stamp(stamp, reading, false);
  if (!instant) return std::nullopt;
  const std::time_t seconds = static_cast<std::time_t>(std::floor(data::unix_seconds(*instant)));
  std::tm tm{};
  char date[32] = "";
  if (core::utc_time(&seconds, &tm)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
  return fmt::format(
      "the years of '{}' are written with two digits and were read as 1969 to 2068 ({}: '{}' is "
      "{})",
      column, reading.format, stamp, date);
}

namespace {

// The present values of a sample text column, stripped, where none of them is a number.
std::optional<std::vector<std::string>> data_texts(const data::Column& sample) {
  if (sample.type() != data::DataType::String) return std::nullopt;
  std::vector<std::string> values;
  for (std::size_t i = 0; i < sample.size(); ++i) {
    if (!sample.is_valid(i)) continue;
    const std::string_view cell = core::trim(sample.strings()[i]);
    if (cell.empty()) continue;
    if (formats::csv::parse_number_cell<double>(cell)) return std::nullopt;
    values.emplace_back(cell);
  }
  if (values.empty()) return std::nullopt;
  return values;
}

// The format that reads every one of `values`, day and month in the order it writes them.
std::optional<std::string> format_of_every(const std::vector<std::string>& values) {
  for (const auto& format : *preference_datetime_formats())
    if (parses_with(values, format)) return format;
  // Stamps in a form the preferences lack (ISO with a T, as a database writes them, or dates
  // alone, as a DATE or a workbook's date cells are) are date-times all the same.
  return datetime_format_of({data::DataType::String, values, {}});
}

// The format datetime_data_formats reads `values` in, and the values it reads: every one of
// them, else all but a few (one in five at most, one at least) that read in no format at all,
// bad cells of a date-time column that are left blank.
struct DataReading {
  std::string format;
  std::vector<std::string> read;
};
std::optional<DataReading> data_format_of(const std::vector<std::string>& values) {
  if (auto format = format_of_every(values)) return DataReading{std::move(*format), values};
  const std::size_t few = few_unread(values.size());
  std::vector<std::string> read;
  std::size_t unread = 0;
  for (const auto& value : values) {
    const bool stamp =
        std::any_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
        format_of_every({value});
    if (stamp)
      read.push_back(value);
    else if (++unread > few)
      return std::nullopt;
  }
  if (unread == 0 || read.empty()) return std::nullopt;
  auto format = format_of_every(read);
  if (!format) return std::nullopt;
  return DataReading{std::move(*format), std::move(read)};
}

// The month-first form of `format` where it reads `values` too, else `format`.
std::string month_first_where_read(const std::vector<std::string>& values, std::string format) {
  if (auto swapped = month_first_form(format); swapped && parses_with(values, *swapped))
    return std::move(*swapped);
  return format;
}

}  // namespace

DataFormats datetime_data_formats(const data::Column& sample) {
  const auto values = data_texts(sample);
  if (!values) return {};
  auto reading = data_format_of(*values);
  if (!reading) return {};
  return {reading->format, month_first_where_read(reading->read, reading->format)};
}

namespace {

// Whether a stamp writes more digits of its second than a microsecond holds: those after the
// dot or comma that follows its clock. An interval's start tells it.
bool finer_than_microseconds(std::string_view stamp) {
  // An interval's start has no fraction where the whole stamp has no dot or comma, most: it is
  // not split.
  if (stamp.find_first_of(".,") == std::string_view::npos) return false;
  if (const auto start = interval_start(stamp)) stamp = *start;
  const std::size_t colon = stamp.find(':');
  if (colon == std::string_view::npos) return false;
  const std::size_t dot = stamp.find_first_of(".,", colon);
  if (dot == std::string_view::npos) return false;
  std::size_t digits = 0;
  for (std::size_t at = dot + 1; at < stamp.size() && stamp[at] >= '0' && stamp[at] <= '9'; ++at)
    ++digits;
  return digits > 6;
}

}  // namespace

data::TimeKind::Unit text_time_unit(const data::Column& sample) {
  if (sample.type() == data::DataType::String)
    for (std::size_t i = 0; i < sample.size(); ++i)
      if (sample.is_valid(i) && finer_than_microseconds(core::trim(sample.strings()[i])))
        return data::TimeKind::Unit::Nanos;
  return data::TimeKind::Unit::Micros;
}

data::TimeKind text_time_kind(const data::Column& sample, const std::string& format) {
  const std::string dates = date_part_format(format);
  bool any = false;
  bool dates_alone = true;
  if (sample.type() == data::DataType::String)
    for (std::size_t i = 0; i < sample.size(); ++i) {
      if (!sample.is_valid(i)) continue;
      const std::string_view cell = core::trim(sample.strings()[i]);
      if (cell.empty()) continue;
      // A bad cell, that reads in neither, tells nothing of the column.
      const bool date_alone = parse_datetime(cell, dates).has_value();
      if (!date_alone && !parse_datetime(cell, format)) continue;
      any = true;
      dates_alone = dates_alone && date_alone;
    }
  if (any && dates_alone) return {.of = data::TimeKind::Of::Date};
  // An offset is seen in the stamps read (zoned_where_read); a zone's name is not.
  return {.of = data::TimeKind::Of::DateTime, .zoned = format.find("%Z") != std::string::npos};
}

data::TimeKind time_axis_kind(const data::Column& time, std::string_view format,
                              const data::StampZones& zones) {
  if (time.type() == data::DataType::Datetime) return time.time_kind();
  return stamps_read_in(format, zoned_where_read({.of = data::TimeKind::Of::DateTime}, zones));
}

data::TimeKind stamps_read_in(std::string_view format, const data::TimeKind& written) {
  if (reads_dates_alone(format)) return {.of = data::TimeKind::Of::Date};
  return written;
}

std::optional<DayOrMonthFirst::MonthFirst> month_first_of_first_rows(const data::Column& first_rows,
                                                                     const StampReading& reading) {
  const std::optional<std::string> day_first = day_first_form(reading.format);
  if (!day_first || first_rows.type() != data::DataType::String) return std::nullopt;
  const StampReading day_first_reading{*day_first, reading.fraction_dot};
  bool some_read = false;
  std::optional<std::string_view> unread;
  for (std::size_t row = 0; row < first_rows.size(); ++row) {
    if (!carries_information(first_rows, row)) continue;
    const std::string_view stamp = core::trim(first_rows.strings()[row]);
    if (read_stamp(stamp, day_first_reading))
      some_read = true;
    else if (!unread)
      unread = stamp;
  }
  if (!some_read || !unread) return std::nullopt;
  return DayOrMonthFirst::day_first_unread(reading.format, *unread);
}

namespace {

constexpr std::size_t rows_per_block = std::size_t{1} << 15;

// Whether `other`, `taken` with its day and month the other way round, reads a present stamp of
// a text column that `taken` does not. Only the date of a stamp reads differently in the two
// orders: each date is read in both where its text differs from the stamp's before, and a whole
// stamp is read only where its date reads in `other` alone. The stamps are looked at on every
// core.
bool other_order_reads_a_miss(const data::Column& column, const StampReading& taken,
                              const StampReading& other) {
  // The dates of a format of one form whose date, a day, a month and a year, ends at its first
  // blank.
  const std::size_t date_end = taken.format.find(' ');
  const StampReading taken_date{taken.format.substr(0, date_end), false};
  const StampReading other_date{other.format.substr(0, date_end), false};
  const bool by_date = date_end != std::string::npos &&
                       taken.format.find(form_separator) == std::string::npos &&
                       reads_dates_alone(taken_date.format);
  const data::StringValues& stamps = column.strings();
  return tbb::parallel_reduce(
      tbb::blocked_range<std::size_t>(0, column.size(), rows_per_block), false,
      [&](const tbb::blocked_range<std::size_t>& block, bool found) {
        std::string_view date;             // of the stamp before
        bool date_in_other_alone = false;  // whether it reads in `other` and not in `taken`
        for (std::size_t row = block.begin(); row < block.end() && !found; ++row) {
          if (!column.is_valid(row)) continue;
          const std::string_view stamp = stamps[row];
          // Of the date before, the stamp's, as most stamps of a log are.
          const bool same_date = !date.empty() && stamp.size() > date.size() &&
                                 stamp[date.size()] == ' ' && stamp.starts_with(date);
          if (!same_date) {
            const std::size_t blank = by_date ? stamp.find(' ') : std::string_view::npos;
            if (blank == std::string_view::npos || blank == 0) {
              found = !read_stamp(stamp, taken) && read_stamp(stamp, other);
              date = {};
              continue;
            }
            date = stamp.substr(0, blank);
            date_in_other_alone = !read_stamp(date, taken_date) && read_stamp(date, other_date);
          }
          found = date_in_other_alone && read_stamp(stamp, other) && !read_stamp(stamp, taken);
        }
        return found;
      },
      std::logical_or<>());
}

// The parts of a text column written in two orders, `taken` and `other`, its day and month the
// other way round (DateOrderParts), looked for only where `other` reads a stamp `taken` does not
// (other_order_reads_a_miss); none otherwise.
std::shared_ptr<const DateOrderParts> parts_in_two_orders(const data::Column& column,
                                                          const StampReading& taken,
                                                          const StampReading& other) {
  if (!other_order_reads_a_miss(column, taken, other)) return nullptr;
  auto parts = DateOrderParts::of(column, taken, other);
  return parts ? std::make_shared<const DateOrderParts>(std::move(*parts)) : nullptr;
}

}  // namespace

std::optional<DateOrder> date_order_reading(const data::Column& first_rows,
                                            const std::function<data::ColumnPtr()>& whole_column,
                                            const std::optional<std::string>& accepted,
                                            std::optional<std::string>* either_way) {
  // A format that leaves a few of the first rows without a time reads them as the whole
  // column's read does.
  UnreadTexts unread_in_first_rows;
  const std::optional<StampReading> reading =
      series_reading(first_rows, accepted, &unread_in_first_rows);
  if (!reading) return std::nullopt;
  // Month first from the first rows, where the whole column read day first leaves no more rows
  // without a time.
  // A month-first column may go on with an export written day first.
  if (const auto day_first_format = day_first_form(reading->format)) {
    const StampReading day_first{*day_first_format, reading->fraction_dot};
    if (auto parts = parts_in_two_orders(*whole_column(), *reading, day_first))
      return DateOrder{reading->format, std::nullopt, std::move(parts)};
    if (auto month_first = month_first_of_first_rows(first_rows, *reading))
      return DateOrder{reading->format, std::move(month_first)};
    return std::nullopt;
  }
  const std::optional<std::string> swapped = month_first_form(reading->format);
  if (!swapped) return std::nullopt;
  const data::ColumnPtr column = whole_column();
  DayOrMonthFirst order(reading->format, *swapped, reading->fraction_dot);
  for (std::size_t row = 0; row < column->size() && !order.day_first_stays(); ++row)
    if (column->is_valid(row)) order.add(column->strings()[row]);
  if (either_way) *either_way = order.either_way();
  const StampReading month_first{*swapped, reading->fraction_dot};
  const auto taken = order.month_first();
  // Where day first leaves a stamp unread, the stamps before it may be an export of its own.
  if (!taken || order.day_first_unread())
    if (auto parts = parts_in_two_orders(*column, *reading, month_first))
      return DateOrder{reading->format, std::nullopt, std::move(parts)};
  if (taken) return DateOrder{taken->format, taken};
  return std::nullopt;
}

Detection detect(const data::Dataset& sample) {
  SampleKinds kinds(sample);
  return detect(kinds);
}

Detection detect(SampleKinds& columns) {
  const data::Dataset& sample = columns.sample();
  const auto& fields = sample.fields();
  const std::string& first = fields.front().name;
  const std::string first_name = display_first_name(first);
  const std::size_t rival_end = std::min(fields.size(), 1 + RIVAL_SCAN_COLUMNS);
  const auto look = [&](std::size_t i) -> const ColumnLook& { return columns.look(i); };
  const ColumnKind kind = columns.kind(0);
  if (kind == ColumnKind::datetime) return {true, TimeChoice{first}, "", {}};

  // A lone column of rising numbers (lone_rising_column).
  const bool rises = kind == ColumnKind::numeric && increasing(look(0));
  if (fields.size() == 1 && rises) return {true, TimeChoice{}, "", {}};
  if (rises) {
    if (looks_like_time_name(first)) return {true, TimeChoice{first}, "", {}};
    for (std::size_t i = 1; i < rival_end; ++i) {
      const ColumnKind rival_kind = columns.kind(i);
      const auto fmt =
          rival_kind == ColumnKind::text ? datetime_format_of(look(i).values) : std::nullopt;
      if (rival_kind == ColumnKind::datetime || fmt ||
          (looks_like_time_name(fields[i].name) && increasing(look(i), true))) {
        return {false,
                TimeChoice{fields[i].name, fmt},
                "The first column '" + first_name + "' doesn't look like time, but '" +
                    clean_name(fields[i].name) + "' does.",
                {}};
      }
    }
    return {true, TimeChoice{first}, "", {}};
  }

  std::string reason;
  bool unread_time = false;  // the reason is a time in a form that is not read
  if (kind == ColumnKind::text) {
    if (auto fmt = datetime_format_of(look(0).values))
      return {false,
              TimeChoice{first, fmt},
              "The date format of '" + first_name +
                  "' isn't one of the datetime formats in Preferences.",
              {}};
    if (const auto zone = unread_zone(look(0).values)) {
      reason = "The first column '" + first_name + "' holds date-times whose time zone '" + *zone +
               "' is not read (UTC, GMT and the North American and European zones are).";
      unread_time = true;
    } else if (const auto unread = unread_stamps(*fields.front().column, std::nullopt))
      reason = "The first column '" + first_name + "' " + *unread + ".";
    else if (const auto form = unread_time_form(look(0).values, first)) {
      reason = "The first column '" + first_name + "' looks like times, but its form ('" + *form +
               "') is not one that is read.";
      unread_time = true;
    } else if (holds_text_times_of_day(*fields.front().column))
      reason = "The first column '" + first_name + "' holds times of day, with no dates before it.";
    else
      reason = "The first column '" + first_name + "' is text, not time.";
  } else if (kind == ColumnKind::empty) {
    reason = "The first column '" + first_name + "' is empty.";
  } else {
    reason =
        "The first column '" + first_name + "' isn't increasing, so it doesn't look like time.";
  }

  std::vector<ColumnKind> kinds;
  for (std::size_t i = 1; i < rival_end; ++i) kinds.push_back(columns.kind(i));
  const auto pass = [&](auto test) -> std::optional<TimeChoice> {
    for (std::size_t i = 1; i < rival_end; ++i)
      if (auto hit = test(i, kinds[i - 1])) return hit;
    return std::nullopt;
  };
  std::optional<TimeChoice> suggestion =
      pass([&](std::size_t i, ColumnKind k) -> std::optional<TimeChoice> {
        if (k == ColumnKind::datetime) return TimeChoice{fields[i].name};
        return std::nullopt;
      });
  if (!suggestion)
    suggestion = pass([&](std::size_t i, ColumnKind) -> std::optional<TimeChoice> {
      if (looks_like_time_name(fields[i].name) && increasing(look(i)))
        return TimeChoice{fields[i].name};
      return std::nullopt;
    });
  if (!suggestion)
    suggestion = pass([&](std::size_t i, ColumnKind k) -> std::optional<TimeChoice> {
      if (k != ColumnKind::text) return std::nullopt;
      if (auto fmt = datetime_format_of(look(i).values)) return TimeChoice{fields[i].name, fmt};
      return std::nullopt;
    });
  if (!suggestion) {
    suggestion = pass([&](std::size_t i, ColumnKind k) -> std::optional<TimeChoice> {
      if (k == ColumnKind::numeric && increasing(look(i), true)) return TimeChoice{fields[i].name};
      return std::nullopt;
    });
    // Neither its name nor its values say time: a measurement that rises in the first rows
    // is offered only with why.
    if (suggestion) {
      // Without a line of names the column's name is its first value, which says nothing.
      const std::string& column = *suggestion->column;
      const std::vector<std::string> names = sample.names();
      const std::string guess =
          names_are_numbers(names)
              ? fmt::format(
                    "Column {} ('{}' on the first line) is offered only because its "
                    "values rise from row to row; the file has no line of names to say "
                    "which column is time.",
                    *sample.find(column) + 1, clean_name(column))
          : names_by_place(names)
              ? "'" + clean_name(column) +
                    "' is offered only because its values rise from row to row; the file has "
                    "no line of names to say which column is time."
              : "'" + clean_name(column) +
                    "' is offered only because its values rise from row to row; its name "
                    "doesn't say time.";
      // A load that takes the guess without asking tells it: with the time whose form is not
      // read, where that is why, unless the guess is the only column of numbers: then the load
      // takes nothing, saying so.
      Detection detection{false, *suggestion, reason + " " + guess,
                          unread_time ? reason + " " + guess : guess};
      bool other_numbers = rival_end < fields.size();
      for (std::size_t i = 1; i < rival_end && !other_numbers; ++i)
        other_numbers = fields[i].name != column && kinds[i - 1] == ColumnKind::numeric;
      if (unread_time && !other_numbers)
        detection.refusal = reason.substr(0, reason.size() - 1) + "; as the time, '" +
                            clean_name(column) +
                            "', the only column of numbers, would leave no data column.";
      return detection;
    }
  }
  return {false, suggestion.value_or(TimeChoice{}), reason, {}};
}

Validation validate_choice(const data::Dataset& sample, const TimeChoice& choice) {
  SampleKinds kinds(sample);
  return validate_choice(kinds, choice);
}

Validation validate_choice(SampleKinds& columns, const TimeChoice& choice) {
  if (choice.skip || !choice.column) return {choice, std::nullopt};
  const data::Dataset& sample = columns.sample();
  const auto found = find_column(sample.names(), *choice.column);
  if (!found)
    return {std::nullopt, "there is no column named '" + clean_name(*choice.column) + "'"};
  const std::size_t position = *sample.find(*found);
  const data::Column& column = *sample.fields()[position].column;
  const std::string shown = clean_name(*found);
  const ColumnLook& look = columns.look(position);
  switch (kind_of(look, choice.datetime_format)) {
    case ColumnKind::numeric:
      return {TimeChoice{*found}, std::nullopt};
    case ColumnKind::datetime:
      if (column.type() == data::DataType::String && choice.datetime_format &&
          !choice.datetime_format->empty() &&
          parses_with(look.values.texts, *choice.datetime_format))
        return {TimeChoice{*found, choice.datetime_format}, std::nullopt};
      return {TimeChoice{*found}, std::nullopt};
    case ColumnKind::empty:
      return {std::nullopt, "column '" + shown + "' is empty"};
    case ColumnKind::text:
      break;
  }
  if (const auto unread = unread_stamps(column, choice.datetime_format))
    return {std::nullopt, "column '" + shown + "' " + *unread};
  const std::vector<std::string>& texts = look.values.texts;
  const std::string example = texts.empty() ? "" : texts.front();
  return {std::nullopt, "column '" + shown +
                            "' isn't numeric and its date format couldn't be read (e.g. '" +
                            example + "')"};
}

TimeColumnRequired::TimeColumnRequired(const BaseFileLoader& loader, std::optional<std::string> key,
                                       data::DatasetPtr sample, TimeChoice suggestion,
                                       std::string reason, bool retry)
    : loader(&loader),
      file_path(loader.file_path()),
      key(std::move(key)),
      sample(std::move(sample)),
      suggestion(std::move(suggestion)),
      reason(std::move(reason)),
      retry(retry) {}

bool TimeColumnResolver::is_rejected(const std::optional<std::string>& key,
                                     const TimeChoice& plan) const {
  return std::find(rejected_.begin(), rejected_.end(), std::pair{key, plan}) != rejected_.end();
}

std::variant<TimeChoice, TimeColumnRequired> TimeColumnResolver::resolve(
    const data::DatasetPtr& sample, const std::optional<std::string>& key) {
  if (sample->column_count() == 0) throw std::invalid_argument("File has no columns");
  if (auto stored = choices.find(key); stored != choices.end()) {
    const Validation validation = validate_choice(kinds_of(sample), stored->second);
    if (validation.plan) return *validation.plan;
    choices.erase(stored);
    return TimeColumnRequired(*loader_, key, sample, detection_of(sample).suggestion,
                              "That didn't work: " + *validation.why + ".", true);
  }
  const Detection& detection = detection_of(sample);
  if (detection.ok && !is_rejected(key, detection.suggestion)) return detection.suggestion;
  std::string reason = detection.reason;
  bool retry = false;
  if (fallback) {
    const Validation validation = validate_choice(kinds_of(sample), *fallback);
    if (validation.plan && !is_rejected(key, *validation.plan)) return *validation.plan;
    if (validation.why) {
      reason = "The choice applied to the queue doesn't fit this file: " + *validation.why + ".";
      retry = true;
    }
  }
  if (detection.ok && !failure_reason_.empty()) reason = failure_reason_;
  TimeColumnRequired request(*loader_, key, sample, detection.suggestion, reason, retry);
  request.guess = detection.guess;
  request.refusal = detection.refusal;
  return request;
}

TimeColumnRequired TimeColumnResolver::failed(const data::DatasetPtr& sample,
                                              const std::optional<std::string>& key,
                                              const TimeChoice& plan, const std::string& error) {
  rejected_.emplace_back(key, plan);
  choices.erase(key);
  failure_reason_ = "The time column couldn't be read: " + error;
  return TimeColumnRequired(*loader_, key, sample, detection_of(sample).suggestion, failure_reason_,
                            true);
}

TimeColumnResolver::Looked& TimeColumnResolver::looked_at(const data::DatasetPtr& sample) {
  const std::shared_ptr<const std::vector<std::string>> formats = preference_datetime_formats();
  if (looked_.sample.lock() != sample || looked_.formats.lock() != formats) {
    looked_ = {sample, formats, std::nullopt, std::nullopt};
    looked_.kinds.emplace(*sample);
  }
  return looked_;
}

const Detection& TimeColumnResolver::detection_of(const data::DatasetPtr& sample) {
  Looked& looked = looked_at(sample);
  if (!looked.detection) looked.detection = detect(*looked.kinds);
  return *looked.detection;
}

SampleKinds& TimeColumnResolver::kinds_of(const data::DatasetPtr& sample) {
  return *looked_at(sample).kinds;
}

void TimeColumnResolver::take_kinds(const data::DatasetPtr& sample, SampleKinds kinds) {
  looked_ = {sample, preference_datetime_formats(), std::move(kinds), std::nullopt};
}

std::string row_number_name(const std::vector<std::string>& names) {
  return std::find(names.begin(), names.end(), "Row") != names.end() ? "__row__" : "Row";
}

data::Dataset move_time_first(const data::Dataset& table, const TimeChoice& plan) {
  std::vector<std::string> names = table.names();
  if (!plan.column) {
    std::vector<double> rows(table.row_count());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<double>(i);
    std::vector<data::Field> fields{{row_number_name(names), data::make_column(std::move(rows))}};
    for (const auto& field : table.fields()) fields.push_back(field);
    return data::Dataset(std::move(fields));
  }
  if (!names.empty() && names.front() == *plan.column) return table;
  std::vector<std::string> order{*plan.column};
  for (auto& name : names)
    if (name != *plan.column) order.push_back(std::move(name));
  return table.select(order);
}

Seconds to_seconds(const data::Column& column, std::string_view name,
                   const std::optional<std::string>& fmt) {
  Seconds out;
  const auto no_values = [&] {
    return TimeParseError("Column '" + clean_name(name) + "' has no usable time values");
  };
  switch (column.type()) {
    case data::DataType::Datetime:
      out.is_datetime = true;
      for (std::size_t i = 0; i < column.size(); ++i)
        out.values.push_back(column.is_valid(i) ? data::unix_seconds(column.datetime_values()[i])
                                                : NAN);
      return out;
    case data::DataType::Float32:
    case data::DataType::Float64:
      for (std::size_t i = 0; i < column.size(); ++i) {
        const double v =
            column.type() == data::DataType::Float32 ? column.float32()[i] : column.float64()[i];
        out.values.push_back(column.is_valid(i) ? v : NAN);
      }
      return out;
    case data::DataType::String:
      break;
  }
  const SampleValues values = sample_values(column);
  if (values.texts.empty()) throw no_values();
  if (sample_numbers(values)) {
    for (std::size_t i = 0; i < column.size(); ++i) {
      const auto number =
          column.is_valid(i) ? data::parse_float64(column.strings()[i]) : std::nullopt;
      out.values.push_back(number.value_or(NAN));
    }
    return out;
  }
  const data::ColumnPtr parsed =
      parse_datetime_series(*text_column(values.texts), fmt, &out.unread);
  out.is_datetime = true;
  const data::DatetimeValues& instants = parsed->datetime_values();
  for (std::size_t i = 0; i < instants.size(); ++i)
    out.values.push_back(parsed->is_valid(i) ? data::unix_seconds(instants[i]) : NAN);
  if (out.unread.count) {
    // From the place among the values to the row.
    std::size_t value = 0;
    for (std::size_t row = 0; row < column.size(); ++row)
      if (carries_information(column, row) && value++ == out.unread.first_row) {
        out.unread.first_row = row;
        break;
      }
  }
  return out;
}

}  // namespace trazzo::loaders
