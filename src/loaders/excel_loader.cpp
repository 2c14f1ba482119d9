#include "loaders/excel_loader.hpp"

#include <unicode/uchar.h>

#include <cctype>
#include <regex>
#include <unordered_set>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_reduce.h>

#include "core/logging.hpp"
#include "core/strings.hpp"
#include "core/unique_names.hpp"
#include "core/utf8.hpp"
#include "data/number_text.hpp"
#include "formats/csv/table_start.hpp"
#include "formats/excel/workbook.hpp"
#include "loaders/column_kinds.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/notifications.hpp"

namespace trazzo::loaders {
namespace {

namespace xl = formats::excel;

const core::Logger& excel_logger() {
  static const core::Logger logger = core::get_logger("EXCEL_LOADER");
  return logger;
}

bool is_null_marker(const std::string& text) {
  const std::string l = core::to_lower(text);
  return l == "none" || l == "null";
}

// A number, with single underscores allowed between digits.
bool reads_as_number(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_') {
      const bool between_digits = i > 0 && i + 1 < text.size() &&
                                  std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
                                  std::isdigit(static_cast<unsigned char>(text[i + 1]));
      if (!between_digits) return false;
      continue;
    }
    plain += text[i];
  }
  return data::parse_float64(plain).has_value();
}

// Word characters, hyphens, full stops, brackets, parentheses and white space stay in names.
bool keeps_in_name(char32_t c) {
  if (c < 0x80) {
    const auto ch = static_cast<unsigned char>(c);
    return std::isalnum(ch) || std::isspace(ch) ||
           std::string_view("_-.[]()").find(static_cast<char>(ch)) != std::string_view::npos;
  }
  // Superscript digits, vulgar fractions and other number forms count as word characters.
  if (c == 0xB2 || c == 0xB3 || c == 0xB9 || (c >= 0xBC && c <= 0xBE) ||
      (c >= 0x2070 && c <= 0x209F) || (c >= 0x2150 && c <= 0x218F) || (c >= 0x2460 && c <= 0x24FF))
    return true;
  // Letters and digits of every script, by Unicode's tables: C libraries' wide-character
  // classes differ from system to system.
  const auto u = static_cast<UChar32>(c);
  return u_isalnum(u) || u_isUWhiteSpace(u);
}

// Replaces each character that does not belong in a name with an underscore.
std::string replace_odd_characters(const std::string& text) {
  std::string out;
  for (const char32_t c : core::decode_utf8(text)) {
    if (keeps_in_name(c))
      core::append_utf8(out, c);
    else
      out += '_';
  }
  return out;
}

bool is_missing(const xl::Cell& cell) {
  return cell.kind == xl::CellKind::Empty || cell.kind == xl::CellKind::Error;
}

// How the cells of a sheet column from row `first` down make a column, as all of them call for:
// numbers (booleans, times of day and durations too; measured in seconds when all are times of
// day or durations), date-times, or text; and whether any shows a time of day, an elapsed time
// or a date with a time.
struct ColumnForm {
  bool numbers = true, dates = true, seconds = true;
  bool time_cells = false, duration_cells = false, date_time_cells = false;

  // What its seconds or date-times are, for an export to write them so again.
  data::TimeKind time_kind() const {
    using Of = data::TimeKind::Of;
    // Elapsed time shows milliseconds at most.
    if (numbers && seconds && duration_cells)
      return {.of = Of::Duration, .unit = data::TimeKind::Unit::Millis};
    if (numbers) return {.of = seconds ? Of::TimeOfDay : Of::None};
    return {.of = date_time_cells ? Of::DateTime : Of::Date};
  }
};

// Rows a pass over a sheet's column takes at a time, each block on any thread.
constexpr std::size_t kRowBlock = std::size_t{1} << 16;

tbb::blocked_range<std::size_t> row_blocks(std::size_t begin, std::size_t end) {
  return {begin, std::max(begin, end), kRowBlock};
}

ColumnForm column_form(const xl::Sheet& sheet, std::size_t column, std::size_t first) {
  const auto form_of = [&](const tbb::blocked_range<std::size_t>& rows, ColumnForm form) {
    for (std::size_t r = rows.begin(); r < rows.end(); ++r) {
      const xl::Cell cell = sheet.at(r, column);
      if (is_missing(cell)) continue;
      const bool is_date = cell.kind == xl::CellKind::Date || cell.kind == xl::CellKind::DateTime;
      const bool is_seconds =
          cell.kind == xl::CellKind::TimeOfDay || cell.kind == xl::CellKind::Duration;
      const bool is_number =
          cell.kind == xl::CellKind::Number || cell.kind == xl::CellKind::Boolean || is_seconds;
      form.numbers = form.numbers && is_number;
      form.seconds = form.seconds && is_seconds;
      form.dates = form.dates && is_date;
      form.time_cells = form.time_cells || cell.kind == xl::CellKind::TimeOfDay;
      form.duration_cells = form.duration_cells || cell.kind == xl::CellKind::Duration;
      form.date_time_cells = form.date_time_cells || cell.kind == xl::CellKind::DateTime;
    }
    return form;
  };
  const auto both = [](ColumnForm a, const ColumnForm& b) {
    return ColumnForm{a.numbers && b.numbers,
                      a.dates && b.dates,
                      a.seconds && b.seconds,
                      a.time_cells || b.time_cells,
                      a.duration_cells || b.duration_cells,
                      a.date_time_cells || b.date_time_cells};
  };
  return tbb::parallel_reduce(row_blocks(first, sheet.rows()), ColumnForm{}, form_of, both);
}

// `count` rows of a sheet column from row `from`, made as `form` says.
data::ColumnPtr sheet_column(const xl::Sheet& sheet, std::size_t column, std::size_t from,
                             std::size_t count, ColumnForm form) {
  data::Validity validity(count, 1);
  // Each row's value from its cell, missing cells invalid.
  const auto fill = [&](auto& values, auto value_of) {
    tbb::parallel_for(row_blocks(0, count), [&](const tbb::blocked_range<std::size_t>& rows) {
      for (std::size_t r = rows.begin(); r < rows.end(); ++r) {
        const xl::Cell cell = sheet.at(from + r, column);
        if (is_missing(cell))
          validity[r] = 0;
        else
          values[r] = value_of(cell.number);
      }
    });
  };
  if (form.numbers) {
    std::vector<double> values(count, NAN);
    fill(values, [](double number) { return number; });
    return data::make_column(std::move(values), std::move(validity),
                             form.seconds ? data::Measure::Seconds : data::Measure::Number,
                             form.time_kind());
  }
  if (form.dates) {
    data::DatetimeValues instants;
    instants.micros.assign(count, 0);
    fill(instants.micros, [](double seconds) {
      return static_cast<data::DatetimeMicros>(std::llround(seconds * 1e6));
    });
    return data::make_column(std::move(instants), std::move(validity), data::Measure::Number,
                             form.time_kind());
  }
  data::StringValues texts;
  for (std::size_t r = 0; r < count; ++r) {
    const xl::Cell cell = sheet.at(from + r, column);
    validity[r] = is_missing(cell) ? 0 : 1;
    texts.push_back(is_missing(cell) ? std::string() : xl::cell_text(cell));
  }
  return data::make_column(std::move(texts), std::move(validity));
}

// `count` cells of a sheet column from row `from` that show a time of day, as seconds from
// midnight: time and elapsed-time cells, and text that reads as a time of day; the others
// missing.
data::ColumnPtr times_of_day(const xl::Sheet& sheet, std::size_t column, std::size_t from,
                             std::size_t count) {
  std::vector<double> seconds(count, NAN);
  data::Validity validity(count, 0);
  for (std::size_t r = 0; r < count; ++r) {
    const xl::Cell cell = sheet.at(from + r, column);
    if (cell.kind == xl::CellKind::TimeOfDay || cell.kind == xl::CellKind::Duration) {
      // A time cell shown as [h]:mm:ss (the one format that shows 24:00:00) is a duration.
      seconds[r] = cell.number;
      validity[r] = 1;
    } else if (cell.kind == xl::CellKind::String) {
      if (const auto micros = time_of_day_micros(cell.text)) {
        seconds[r] = static_cast<double>(*micros) / 1e6;
        validity[r] = 1;
      }
    }
  }
  return data::make_column(std::move(seconds), std::move(validity), data::Measure::Seconds);
}

// A time in parts joined: the stamps, and where the parts stand among the columns.
struct SheetJoin {
  JoinedTime time;
  TimeParts parts;
  data::ColumnPtr stamps;
};

// How a sheet column (from the first data row down) is read for the time: as its form says, or,
// for a column of time cells among other cells (a negative time, a text), as its times of day.
struct TimeReading {
  std::size_t column = 0;
  ColumnForm form;
  bool as_times_of_day = false;

  data::ColumnPtr rows(const xl::Sheet& sheet, std::size_t from, std::size_t count) const {
    return as_times_of_day ? times_of_day(sheet, column, from, count)
                           : sheet_column(sheet, column, from, count, form);
  }
};

// The stamps of date cells beside time cells, as nearly every sheet of the kind holds them,
// joined as joined_stamps joins their columns but straight from the cells, the sheet's rows from
// `first`: none where a time is written as text, left to the part columns. The rows without a
// date or a time go to `unread`.
std::optional<data::ColumnPtr> stamps_of_cells(const xl::Sheet& sheet, std::size_t first,
                                               std::size_t date_column, std::size_t time_column,
                                               UnreadStamps& unread) {
  const std::size_t rows = sheet.rows() - first;
  // The rows of a day follow each other: a date like the one before is not converted again.
  struct Day {
    double date = NAN;
    data::DatetimeMicros midnight = 0;
  };
  const auto stamp_at = [&](std::size_t r, Day& day) -> std::optional<data::DatetimeMicros> {
    const xl::Cell date = sheet.at(first + r, date_column);
    const xl::Cell time = sheet.at(first + r, time_column);
    if (is_missing(date) ||
        (time.kind != xl::CellKind::TimeOfDay && time.kind != xl::CellKind::Duration))
      return std::nullopt;
    if (date.number != day.date) {
      day.date = date.number;
      day.midnight = day_at_local_midnight(std::llround(date.number * 1e6));
    }
    const auto of_day = seconds_of_day_micros(time.number);
    return of_day ? std::optional(day.midnight + *of_day) : std::nullopt;
  };
  // The rows without a stamp, and whether a time is written as text.
  struct Blocks {
    UnreadStamps without;
    bool text_times = false;
  };
  data::DatetimeValues stamps;
  stamps.micros.assign(rows, 0);
  const auto stamp_rows = [&](const tbb::blocked_range<std::size_t>& block, Blocks seen) {
    Day day;
    for (std::size_t r = block.begin(); r < block.end() && !seen.text_times; ++r) {
      if (const auto stamp = stamp_at(r, day)) {
        stamps.micros[r] = *stamp;
        continue;
      }
      seen.text_times = sheet.at(first + r, time_column).kind == xl::CellKind::String;
      if (seen.without.count++ == 0) seen.without.first_row = first + 1 + r;
    }
    return seen;
  };
  const auto in_order = [](Blocks a, const Blocks& b) {
    if (a.without.count == 0) a.without.first_row = b.without.first_row;
    a.without.count += b.without.count;
    a.text_times = a.text_times || b.text_times;
    return a;
  };
  const Blocks seen =
      tbb::parallel_deterministic_reduce(row_blocks(0, rows), Blocks{}, stamp_rows, in_order);
  if (seen.text_times) return std::nullopt;
  data::Validity validity;
  if (seen.without.count) {
    validity.assign(rows, 1);
    tbb::parallel_for(row_blocks(0, rows), [&](const tbb::blocked_range<std::size_t>& block) {
      Day day;
      for (std::size_t r = block.begin(); r < block.end(); ++r)
        if (!stamp_at(r, day)) validity[r] = 0;
    });
  }
  unread = seen.without;
  return data::make_column(std::move(stamps), std::move(validity));
}

// Rows a join takes at a time where it can: its part columns are then never made whole.
constexpr std::size_t kJoinWindowRows = 65'536;

// The first cell of the sheet's column `column` from row `first` down that is typed as an
// elapsed time past what a clock shows (26:30:00, or 117:30 as elapsed minutes), where none of
// its cells is typed as a time of day ([h]:mm:ss is the one format that shows 24:00:00).
std::optional<ElapsedCell> elapsed_past_a_clock(const xl::Sheet& sheet, std::size_t first,
                                                std::size_t column) {
  std::optional<xl::Cell> past_a_clock;
  for (std::size_t r = first; r < sheet.rows(); ++r) {
    const xl::Cell cell = sheet.at(r, column);
    if (cell.kind == xl::CellKind::TimeOfDay) return std::nullopt;
    if (!past_a_clock && cell.kind == xl::CellKind::Duration && cell.past_a_clock)
      past_a_clock = cell;
  }
  if (!past_a_clock) return std::nullopt;
  return ElapsedCell{past_a_clock->number, xl::cell_text(*past_a_clock)};
}

// The parts of the time side by side, as time_parts finds them in the first rows of the sheet's
// columns `sheet_columns` (of `forms`, named `names`) from row `first` (dates with the time of day
// in the next column, or calendar columns): made one column of stamps, named after them all; none
// otherwise. The parts are joined a window of rows at a time, but for text dates, which are read
// in one format chosen over their whole column, and for text times of day, joined only where
// their whole column holds no durations. What a load tells of times of day that the cells' types
// keep from the join (FileTypes::elapsed_past_a_clock) is put in `not_joined`.
std::optional<SheetJoin> join_time_parts(const xl::Sheet& sheet, std::size_t first,
                                         const std::vector<std::size_t>& sheet_columns,
                                         const std::vector<ColumnForm>& forms,
                                         const std::vector<std::string>& names,
                                         std::string& not_joined) {
  const auto reading = [&](std::size_t f) {
    const ColumnForm& form = forms[f];
    return TimeReading{sheet_columns[f], form, !(form.numbers && form.seconds) && form.time_cells};
  };
  const std::size_t rows = sheet.rows() - first;
  std::vector<data::Field> fields;
  for (std::size_t f = 0; f < std::min(sheet_columns.size(), 1 + RIVAL_SCAN_COLUMNS); ++f)
    fields.push_back({names[f], reading(f).rows(sheet, first, std::min(rows, SAMPLE_ROWS))});
  const data::Dataset sample(std::move(fields));
  FileTypes types;
  types.elapsed_past_a_clock = [&](std::size_t f) {
    return elapsed_past_a_clock(sheet, first, sheet_columns[f]);
  };
  constexpr std::size_t window_rows = 65'536;
  TimeJoin found = time_join(
      sample, names,
      first_filled_cells([&](const std::string& column, std::size_t window) -> data::ColumnPtr {
        const std::size_t from = window * window_rows;
        const auto f = std::find(names.begin(), names.end(), column) - names.begin();
        if (from >= rows) return nullptr;
        return reading(static_cast<std::size_t>(f))
            .rows(sheet, first + from, std::min(window_rows, rows - from));
      }),
      [&](const std::string& column) {
        const auto f = std::find(names.begin(), names.end(), column) - names.begin();
        return reading(static_cast<std::size_t>(f)).rows(sheet, first, rows);
      },
      types);
  not_joined = std::move(found.not_joined);
  const std::optional<TimeParts>& parts = found.parts;
  if (!parts) return std::nullopt;
  std::vector<TimeReading> readings;
  for (std::size_t f = parts->first; f < parts->first + parts->count; ++f) {
    readings.push_back(reading(f));
    if (parts->calendar()) readings.back().as_times_of_day = false;  // numbers as they are
  }
  SheetJoin join{std::move(found.time), *parts, nullptr};
  // Rows as the sheet numbers them, from 1.
  const auto stamps_of = [&](std::size_t from, std::size_t count, bool whole) {
    std::vector<data::ColumnPtr> part_columns;
    std::vector<const data::Column*> columns;
    for (const TimeReading& r : readings) {
      part_columns.push_back(r.rows(sheet, first + from, count));
      columns.push_back(part_columns.back().get());
    }
    return whole ? joined_stamps(columns, first + 1, join.time)
                 : joined_stamps(columns, first + 1 + from, join.time, std::nullopt);
  };
  const ColumnForm& dates = readings.front().form;
  const bool text_dates =
      !parts->calendar() && !readings.front().as_times_of_day && !dates.numbers && !dates.dates;
  // Date cells, and times of day as time cells (a column of them alone reads as seconds).
  const bool date_and_time_cells =
      !parts->calendar() && !readings[0].as_times_of_day && dates.dates && !dates.numbers &&
      (readings[1].as_times_of_day || (readings[1].form.numbers && readings[1].form.seconds));
  std::optional<data::ColumnPtr> of_cells;
  if (date_and_time_cells)
    of_cells =
        stamps_of_cells(sheet, first, readings[0].column, readings[1].column, join.time.unread);
  if (of_cells) {
    join.stamps = std::move(*of_cells);
  } else if (text_dates || rows <= kJoinWindowRows) {
    join.stamps = stamps_of(0, rows, true);
  } else {
    data::DatetimeValues stamps;
    stamps.micros.reserve(rows);
    data::Validity validity;
    for (std::size_t from = 0; from < rows; from += kJoinWindowRows) {
      const data::ColumnPtr window = stamps_of(from, std::min(kJoinWindowRows, rows - from), false);
      const auto micros = window->datetimes();
      stamps.micros.insert(stamps.micros.end(), micros.begin(), micros.end());
      if (!window->has_nulls()) continue;
      if (validity.empty()) validity.assign(rows, 1);
      for (std::size_t i = 0; i < window->size(); ++i)
        if (!window->is_valid(i)) validity[from + i] = 0;
    }
    join.stamps = data::make_column(std::move(stamps), std::move(validity));
  }
  // The first row without a stamp, and the first of a clock's end of day, as the sheet shows it.
  for (UnreadStamps* counted : {&join.time.unread, &join.time.end_of_day}) {
    if (!counted->count) continue;
    const std::size_t row = counted->first_row - 1;
    counted->first_text.clear();
    for (std::size_t i = 0; i < parts->count; ++i) {
      if (i) counted->first_text += ' ';
      counted->first_text += xl::cell_text(sheet.at(row, sheet_columns[parts->first + i]));
    }
  }
  return join;
}

// The rows of `column` whose index is in `rows`.
data::ColumnPtr take_rows(const data::Column& column, const std::vector<std::size_t>& rows) {
  data::Validity validity;
  if (column.has_nulls())
    for (auto r : rows) validity.push_back(column.is_valid(r) ? 1 : 0);
  return column.visit_values([&](const auto& values) -> data::ColumnPtr {
    using T = std::decay_t<decltype(values)>;
    auto out = [] {
      if constexpr (std::is_same_v<T, data::StringValues> ||
                    std::is_same_v<T, data::DatetimeValues>)
        return T();
      else
        return std::vector<typename T::value_type>();
    }();
    for (auto r : rows) out.push_back(values[r]);
    return data::make_column(std::move(out), std::move(validity));
  });
}

// Whether `row`, above the first row with a time `data`, is a row of the same table whose time
// does not read: its numbers stand where those of `data` stand, beside at most two other cells
// (a date, a time).
bool is_data_without_its_time(const std::vector<std::string>& row,
                              const std::vector<std::string>& data) {
  int numbers = 0, others = 0;
  for (std::size_t c = 0; c < row.size(); ++c) {
    if (row[c].empty() || is_null_marker(row[c])) continue;
    if (!reads_as_number(row[c])) {
      ++others;
      continue;
    }
    if (c >= data.size() || !reads_as_number(data[c])) return false;
    ++numbers;
  }
  return numbers >= 1 && others <= 2;
}

}  // namespace

ExcelLoader::RowCounts ExcelLoader::classify_row(const std::vector<std::string>& row,
                                                 const std::vector<bool>& dates) {
  // Dates also with the month's name (13-Mar-2024).
  static const std::regex date_re("\\d{1,4}[-/.][A-Za-z0-9]{1,9}[-/.]\\d{1,4}");
  static const std::regex time_re("\\d{1,2}:\\d{2}");
  RowCounts counts;
  for (std::size_t c = 0; c < row.size(); ++c) {
    const std::string& cell = row[c];
    if (cell.empty() || is_null_marker(cell)) continue;
    if (reads_as_number(cell)) {
      ++counts.numeric;
    } else if (c < dates.size() && dates[c]) {
      ++counts.datetimes;
      ++counts.date_cells;
    } else if (std::regex_search(cell, date_re) && std::regex_search(cell, time_re)) {
      ++counts.datetimes;
    } else if (std::regex_search(cell, date_re) && c + 1 < row.size() &&
               time_of_day_micros(row[c + 1], true)) {
      ++counts.datetimes;  // a date with its time of day in the next cell, also as 003000
      ++c;
    } else {
      ++counts.text;
    }
  }
  return counts;
}

std::optional<std::size_t> ExcelLoader::find_data_start_row(
    const std::vector<std::vector<std::string>>& rows,
    const std::vector<std::vector<bool>>& dates) {
  std::vector<RowCounts> counts;
  for (std::size_t r = 0; r < rows.size(); ++r)
    counts.push_back(classify_row(rows[r], r < dates.size() ? dates[r] : std::vector<bool>{}));
  // A row whose only stamps are date cells starts the data where the row after it is data too,
  // or it is the last: a report's heading of a date cell and a number (a day's total) is no row
  // of its table.
  const auto stamped = [&](std::size_t i) {
    return counts[i].datetimes >= 1 && counts[i].numeric >= 1;
  };
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (stamped(i) &&
        (counts[i].datetimes > counts[i].date_cells || i + 1 == counts.size() || stamped(i + 1)))
      return i;
  const auto mostly_numbers = [&](std::size_t i) {
    return counts[i].numeric >= 1 && counts[i].numeric >= counts[i].text;
  };
  for (std::size_t i = 0; i < counts.size(); ++i)
    if (mostly_numbers(i) && (i + 1 == counts.size() || mostly_numbers(i + 1))) return i;
  // Rows of more texts than numbers start where they read as the rows of one table below them
  // (a repeated row among them), as in a CSV file.
  return formats::csv::first_row_of_table(rows);
}

std::optional<std::string> ExcelLoader::time_without_numbers(
    const std::vector<std::vector<std::string>>& rows,
    const std::vector<std::vector<bool>>& dates) {
  std::optional<std::size_t> first;  // row of a time without a number
  std::size_t stamped = 0, filled = 0;
  bool one_column = true;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const RowCounts counts =
        classify_row(rows[r], r < dates.size() ? dates[r] : std::vector<bool>{});
    if (counts.numeric + counts.datetimes + counts.text == 0) continue;
    ++filled;
    if (counts.datetimes == 0 || counts.numeric > 0) continue;
    ++stamped;
    if (!first) first = r;
    one_column = one_column && counts.datetimes == 1 && counts.text == 0;
  }
  // Most rows, two at least: a header and a title line or two are no rows of times.
  if (stamped < 2 || 2 * stamped < filled) return std::nullopt;
  if (!one_column) return "its columns beside the time hold no numbers";
  // The time's column: the filled cell of its first row; its name, the text above it.
  const std::vector<std::string>& row = rows[*first];
  const std::size_t column = static_cast<std::size_t>(
      std::find_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }) -
      row.begin());
  std::string label = name_by_place(column);
  for (std::size_t r = *first; r-- > 0;)
    if (column < rows[r].size() && !rows[r][column].empty()) {
      label = rows[r][column];
      break;
    }
  return "its only column, '" + label + "', is the time";
}

std::optional<std::size_t> ExcelLoader::find_header_row(
    const std::vector<std::vector<std::string>>& rows, std::optional<std::size_t> data_width) {
  std::vector<int> filled;
  std::vector<int> within;  // cells filled in the data's columns
  std::vector<bool> wider;  // a cell filled beyond them
  for (const auto& row : rows) {
    int n = 0, in_data = 0;
    bool beyond = false;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c].empty()) continue;
      ++n;
      const bool outside = data_width && c >= *data_width;
      in_data += outside ? 0 : 1;
      beyond = beyond || outside;
    }
    filled.push_back(n);
    within.push_back(in_data);
    wider.push_back(beyond);
  }
  // A row wider than the data that stands apart from a row further down, past an empty row,
  // naming as many of the data's columns, is a title (a portal's "Dummy Site", "report type",
  // "Daily Report" over a table of two columns): passed over.
  // So is one right above a names row that names the time column where it names none.
  const auto names_time = [&](std::size_t i) {
    return !rows[i].empty() && looks_like_time_name(rows[i].front());
  };
  std::vector<bool> title(rows.size(), false);
  for (std::size_t i = rows.size(); i-- > 0;) {
    const bool over_time_names = i + 1 < rows.size() && !wider[i + 1] &&
                                 within[i + 1] >= within[i] && names_time(i + 1) && !names_time(i);
    // A title as wide as the table, over names as full, no units row under them, or over such
    // a title: a block of them, decided by the row under which the rows begin.
    if (!wider[i]) {
      title[i] = (over_time_names && filled[i + 1] >= filled[i] &&
                  names_time_not_unit(rows[i + 1].front())) ||
                 (i + 1 < rows.size() && title[i + 1] && !names_time(i));
      continue;
    }
    title[i] = over_time_names;
    bool gap = false;
    for (std::size_t j = i + 1; j < rows.size() && !title[i]; ++j) {
      gap = gap || filled[j] == 0;
      title[i] = gap && !wider[j] && within[j] > 0 && within[j] >= within[i];
    }
  }
  const auto candidate = [&](std::size_t i) { return !title[i]; };
  int most = 0;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (candidate(i)) most = std::max(most, filled[i]);
  if (most == 0) return std::nullopt;
  // A title row is passed over for a fuller row below it (a report's "report type", "Daily
  // Report" over the names); of the names row and the unit rows under it, about as full, the
  // first is taken. A names row may lack a name where the units row right under it has a unit:
  // it is kept when that row fills every cell it fills, it fills more than half as many, and a
  // blank cell lies between its names (a title's cells run on from the first column).
  int fuller_below = 0;  // the fullest row after row i
  std::vector<int> fullest_after(filled.size());
  for (std::size_t i = filled.size(); i-- > 0;) {
    fullest_after[i] = fuller_below;
    if (candidate(i)) fuller_below = std::max(fuller_below, filled[i]);
  }
  const auto names_over_units = [&](std::size_t i) {
    if (i + 1 >= rows.size() || 2 * filled[i] <= filled[i + 1]) return false;
    const auto& names = rows[i];
    const auto& units = rows[i + 1];
    bool blank_between = false;
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (names[c].empty()) continue;
      if (c >= units.size() || units[c].empty()) return false;
      blank_between = blank_between || (c > 0 && names[c - 1].empty());
    }
    return blank_between;
  };
  // A title block stands apart: a row with an empty row under it and a row as full as it
  // further down is a title, however full (its cells may match a names row that lacks the time
  // column's name).
  std::vector<int> fullest_past_a_gap(filled.size(), 0);
  int past_gap = 0;
  bool gap_below = false;
  for (std::size_t i = filled.size(); i-- > 0;) {
    if (gap_below) fullest_past_a_gap[i] = past_gap;
    if (filled[i] == 0) {
      gap_below = true;
      past_gap = std::max(past_gap, fullest_after[i]);
    }
  }
  for (std::size_t i = 0; i < filled.size(); ++i)
    if (candidate(i) && filled[i] >= most / 2.0 && filled[i] > fullest_past_a_gap[i] &&
        (filled[i] >= fullest_after[i] || names_over_units(i)))
      return i;
  return std::nullopt;
}

std::vector<std::string> ExcelLoader::column_names(const std::vector<std::string>& header,
                                                   std::size_t width) {
  core::UniqueNames unique;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < width; ++i) {
    std::string name = i < header.size() ? header[i] : "";
    std::erase_if(name, [](char c) { return c == '"' || c == '\''; });
    name = replace_odd_characters(name);
    name = core::trim_if(name, [](char c) { return c == '_'; });
    name = core::trim(name);
    if (name.empty() || is_null_marker(name)) name = "column_" + std::to_string(i);
    names.push_back(unique.next(name));
  }
  return names;
}

void ExcelLoader::read_sheets() {
  xl::Workbook workbook = xl::Workbook::open(file_path());
  sheet_names_ = workbook.sheet_names();
  std::string listed;
  for (const auto& name : sheet_names_) listed += (listed.empty() ? "'" : ", '") + name + "'";
  excel_logger().info("Loading Excel file {}: sheets [{}]", file_path().string(), listed);

  std::vector<std::pair<std::string, data::DatasetPtr>> sheets;
  std::vector<std::string> without_data;  // short sheets of no data row
  for (std::size_t index = 0; index < sheet_names_.size(); ++index) {
    const std::string& name = sheet_names_[index];
    try {
      const xl::Sheet sheet = workbook.read_sheet(index);
      std::vector<std::vector<std::string>> rows;
      std::vector<std::vector<bool>> dates;  // which cells hold a date (or a date and a time)
      for (std::size_t r = 0; r < std::min(sheet.rows(), PEEK_ROWS); ++r) {
        std::vector<std::string>& row = rows.emplace_back();
        std::vector<bool>& dated = dates.emplace_back();
        for (std::size_t c = 0; c < sheet.columns(); ++c) {
          const xl::Cell cell = sheet.at(r, c);
          row.emplace_back(core::trim(xl::cell_text(cell)));
          dated.push_back(cell.kind == xl::CellKind::Date || cell.kind == xl::CellKind::DateTime ||
                          cell.kind == xl::CellKind::TimeOfDay);
        }
      }
      auto data_start = find_data_start_row(rows, dates);
      if (!data_start) {
        excel_logger().info("Sheet '{}' has no data, skipping", name);
        // A short sheet of notes beside the data is no loss worth a warning; it is named only
        // where no sheet loads.
        const std::optional<std::string> only_times = time_without_numbers(rows, dates);
        if (only_times)
          (sheet.rows() > PEEK_ROWS ? left_out_ : without_data)
              .push_back("'" + name + "' (" + *only_times + ")");
        else if (sheet.rows() > PEEK_ROWS)
          left_out_.push_back("'" + name + "' (no data row in its first " +
                              std::to_string(PEEK_ROWS) + " rows)");
        else if (sheet.rows() > 0)
          without_data.push_back("'" + name + "' (no data row)");
        continue;
      }
      std::size_t data_width = 0;  // the columns the data rows fill
      for (std::size_t r = *data_start; r < rows.size(); ++r)
        for (std::size_t c = data_width; c < rows[r].size(); ++c)
          if (!rows[r][c].empty()) data_width = c + 1;
      const auto header_row = find_header_row(
          {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(*data_start)}, data_width);
      // Rows of the table above its first row with a time (a blank or unreadable time first)
      // are data all the same: each costs its stamp and is told, not passed over.
      const std::size_t first_with_time = *data_start;
      while (*data_start > (header_row ? *header_row + 1 : 0) &&
             is_data_without_its_time(rows[*data_start - 1], rows[first_with_time]))
        --*data_start;
      excel_logger().info("Sheet '{}': header row {}, data starts at row {}", name,
                          header_row ? std::to_string(*header_row) : "None", *data_start);
      // Rows above the names (a title, a report's header) are no table: said, as for CSV.
      if (header_row &&
          std::any_of(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(*header_row),
                      [](const std::vector<std::string>& row) {
                        return std::any_of(row.begin(), row.end(),
                                           [](const auto& c) { return !c.empty(); });
                      }))
        titles_.push_back(
            fmt::format("the table of sheet '{}' seems to start at row {}; the rows "
                        "above it were left out",
                        name, *header_row + 1));
      // Rows of units between the names and the data are left out, told as for CSV.
      if (header_row) {
        std::vector<std::size_t> between;  // the rows that hold a cell
        for (std::size_t r = *header_row + 1; r < *data_start; ++r)
          if (std::any_of(rows[r].begin(), rows[r].end(), [](const auto& c) { return !c.empty(); }))
            between.push_back(r);
        if (!between.empty() && std::all_of(between.begin(), between.end(), [&](std::size_t r) {
              return formats::csv::reads_as_units(rows[r]);
            })) {
          std::vector<std::string> units = rows[between.front()];
          while (units.back().empty()) units.pop_back();
          titles_.push_back(fmt::format(
              "sheet '{}': {}", name,
              units_left_out_note("row", between.front() + 1, between.back() + 1, units)));
        }
      }
      // Without a names row the columns are named by their places, as a CSV file's are.
      std::vector<std::string> names;
      if (header_row) {
        names = column_names(rows[*header_row], sheet.columns());
      } else {
        for (std::size_t c = 0; c < sheet.columns(); ++c) names.push_back(name_by_place(c));
      }
      std::vector<std::size_t> sheet_columns;  // of each field
      std::vector<ColumnForm> forms;
      std::vector<std::string> field_names;
      // A column without a cell in the data rows would be dropped as empty; leaving it out here
      // keeps a sparse sheet of a wide span from taking memory for its whole grid.
      for (std::size_t c = 0; c < sheet.columns(); ++c)
        if (sheet.column_has_cells(c, *data_start)) {
          sheet_columns.push_back(c);
          forms.push_back(column_form(sheet, c, *data_start));
          field_names.push_back(names[c]);
        }
      // Dates with the time of day in the next column: each row's stamp is the two together.
      std::string not_joined;
      auto joined =
          join_time_parts(sheet, *data_start, sheet_columns, forms, field_names, not_joined);
      elapsed_not_joined_.erase(name);
      if (!not_joined.empty()) elapsed_not_joined_[name] = std::move(not_joined);
      std::vector<data::Field> fields;
      for (std::size_t f = 0; f < sheet_columns.size(); ++f) {
        if (joined && f >= joined->parts.first && f < joined->parts.first + joined->parts.count) {
          if (f == joined->parts.first) fields.push_back({joined->time.column, joined->stamps});
          continue;
        }
        fields.push_back({field_names[f], sheet_column(sheet, sheet_columns[f], *data_start,
                                                       sheet.rows() - *data_start, forms[f])});
      }
      if (joined) joined_times_[name] = std::move(joined->time);
      if (const RowCounts first = classify_row(rows[*data_start], dates[*data_start]);
          !header_row && first.numeric > 0 && first.datetimes + first.text == 0 &&
          !field_names.empty())
        titles_.push_back(
            fmt::format("the first row of sheet '{}' {}", name, numbers_read_as_row(field_names)));
      // Columns of time cells joined to no date: the first is read as its text twin is.
      std::vector<std::string>& times_of_day = times_of_day_[name];
      times_of_day.clear();
      for (std::size_t f = 0; f < sheet_columns.size(); ++f)
        if (!(joined && f >= joined->parts.first &&
              f < joined->parts.first + joined->parts.count) &&
            forms[f].numbers && forms[f].seconds && forms[f].time_cells)
          times_of_day.push_back(field_names[f]);
      auto table = std::make_shared<const data::Dataset>(std::move(fields));
      const data::Dataset head = table->head(SAMPLE_ROWS);
      const bool numeric = std::any_of(
          head.fields().begin(), head.fields().end(),
          [](const data::Field& f) { return column_kind(*f.column) == ColumnKind::numeric; });
      if (table->row_count() == 0 || !numeric) {
        excel_logger().info("Sheet '{}' has no data, skipping", name);
        without_data.push_back(
            "'" + name + "' (" +
            (table->row_count() == 0
                 ? std::string("no row under its names")
                 : fmt::format("no column holds numbers alone in its first {} rows", SAMPLE_ROWS)) +
            ")");
        continue;
      }
      sheets.emplace_back(name, std::move(table));
    } catch (const std::exception& e) {
      core::error_logger().warning("Failed to read sheet '{}': {}", name, e.what());
      left_out_.push_back("'" + name + "' (" + e.what() + ")");
    }
  }
  if (sheets.empty()) {
    // Name what kept each sheet out, where something did: the toast is all the user sees.
    std::string message = "No valid data sheets found in Excel file";
    left_out_.insert(left_out_.end(), without_data.begin(), without_data.end());
    for (std::size_t i = 0; i < left_out_.size(); ++i)
      message += (i == 0 ? ": " : "; ") + left_out_[i];
    throw std::invalid_argument(message);
  }
  raw_sheets_ = std::move(sheets);
}

std::variant<ExcelLoader::Processed, TimeColumnRequired> ExcelLoader::process_sheet(
    const std::string& sheet_name, const data::DatasetPtr& raw) {
  const std::vector<std::string>& times_of_day = times_of_day_[sheet_name];
  const auto sample = with_times_of_day_as_text(
      std::make_shared<const data::Dataset>(raw->head(SAMPLE_ROWS)), [&](const std::string& name) {
        return std::find(times_of_day.begin(), times_of_day.end(), name) != times_of_day.end();
      });
  auto resolved = time.resolve(sample, sheet_name);
  if (auto* question = std::get_if<TimeColumnRequired>(&resolved)) return std::move(*question);
  const TimeChoice plan = std::get<TimeChoice>(std::move(resolved));
  if (plan.skip) {
    excel_logger().info("Skipping sheet '{}' (user choice)", sheet_name);
    return Processed{};
  }
  data::Dataset table = move_time_first(*raw, plan);
  // Durations and times of day written as text are read as seconds, a later date beside
  // its time of day made one column of date-times, told as for CSV.
  DataColumnKinds column_kinds =
      data_column_kinds(*sample, table.fields().front().name, first_filled_cells_of(*raw));
  table = with_data_column_kinds(table, column_kinds);
  const std::string time_col = table.fields().front().name;
  data::ColumnPtr time_column = table.fields().front().column;
  if (time_column->type() == data::DataType::String &&
      column_kind(sample->column(time_col)) == ColumnKind::numeric) {
    std::vector<double> numbers(time_column->size());
    data::Validity validity(time_column->size(), 1);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const auto number =
          time_column->is_valid(i) ? data::parse_float64(time_column->strings()[i]) : std::nullopt;
      numbers[i] = number.value_or(NAN);
      validity[i] = number ? 1 : 0;
    }
    time_column = data::make_column(std::move(numbers), std::move(validity));
    table = table.with_column(time_col, time_column);
  }
  std::optional<std::string> datetime_format = plan.datetime_format;
  const std::string file = file_path().filename().string();
  const std::string told_as = sheet_names_.size() > 1 ? file + " - " + sheet_name : file;
  // Dates read with the times of day beside them, a time spread over calendar columns or
  // split over two are told, as for a CSV file.
  bool month_first_dates = false;  // as the data columns of date-time text are then read
  if (const auto joined = joined_times_.find(sheet_name);
      joined != joined_times_.end() && time_col == joined->second.column) {
    warn_joined_time(told_as, joined->second, "row");
    month_first_dates = joined->second.dates_month_first;
  }
  if (const auto note = split_time_note(*sample, plan))
    show_warning_notification(told_as + ": " + *note);
  if (const auto note = elapsed_not_joined_.find(sheet_name); note != elapsed_not_joined_.end())
    show_warning_notification(told_as + ": " + note->second);
  if (time_column->type() == data::DataType::String) {
    // Dates written as text read as those of a CSV file: month first, or year first for
    // two-digit years, where the column calls for it, told.
    const data::Column& stamps = sample->column(time_col);
    std::optional<std::string> either_way;
    const auto taken = date_order_reading(
        stamps, [&] { return time_column; }, plan.datetime_format, &either_way);
    if (taken && taken->parts) {
      // Two exports appended in the two orders: each part read in its own.
      show_warning_notification(told_as + ": " +
                                two_orders_note(clean_name(time_col), *taken->parts));
      UnreadTexts unread;
      time_column = taken->parts->read(*time_column, unread);
      month_first_dates = day_first_form(taken->format).has_value();
      table = table.with_column(time_col, time_column);
      if (unread.count) show_warning_notification(told_as + ": " + unread_times_note(unread));
    } else {
      if (taken) {
        if (taken->month_first)
          show_warning_notification(
              month_first_warning(told_as, clean_name(time_col), *taken->month_first));
        datetime_format = taken->format;
      } else if (either_way) {
        show_warning_notification(either_way_warning(told_as, clean_name(time_col), *either_way));
      }
      const SampleValues values = sample_values(stamps);
      auto reading = series_reading(stamps, datetime_format);
      month_first_dates = reading && day_first_form(reading->format);
      if (reading && !values.texts.empty()) {
        // The order of a format the time question took stays as it took it; it is told too.
        if (reading->format != plan.datetime_format)
          *reading = two_digit_year_order(*time_column, *reading);
        if (const auto note = two_digit_year_note(clean_name(time_col), values.texts, *reading)) {
          show_warning_notification(told_as + ": " + *note);
          datetime_format = reading->format;
        }
      }
      // A row whose stamp no format reads has no time, told.
      UnreadTexts unread;
      data::StampZones zones;
      try {
        time_column =
            parse_datetime_series(*time_column, datetime_format, &unread, nullptr, &zones);
      } catch (const TimeParseError& e) {
        return time.failed(sample, sheet_name, plan, e.what());
      }
      table = table.with_column(time_col, time_column);
      if (unread.count) show_warning_notification(told_as + ": " + unread_times_note(unread));
      if (const std::string note =
              unzoned_stamps_note(clean_name(time_col), time_column->time_kind(), zones);
          !note.empty())
        show_warning_notification(told_as + ": " + note);
    }
  }
  // A row without a time keeps its values, unstamped, as in CSV and Parquet; only a row of no
  // cell at all (a gap in the sheet) is no row of the table.
  if (time_column->has_nulls()) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < time_column->size(); ++i)
      if (time_column->is_valid(i) ||
          std::any_of(table.fields().begin() + 1, table.fields().end(),
                      [i](const data::Field& f) { return f.column->is_valid(i); }))
        rows.push_back(i);
    if (rows.size() < time_column->size()) {
      std::vector<data::Field> fields;
      for (const auto& field : table.fields())
        fields.push_back({field.name, take_rows(*field.column, rows)});
      table = data::Dataset(std::move(fields));
    }
  }
  try {
    ProcessedDataset processed =
        process_dataframe(table, datetime_format, {}, month_first_dates, {}, told_as);
    warn_time_axis(told_as, processed.time_note);
    if (const std::string left_out = column_kinds.text_durations.note(); !left_out.empty())
      show_warning_notification(told_as + ": " + left_out);
    if (const std::string joined = later_pairs_note(column_kinds.later_pairs); !joined.empty())
      show_warning_notification(told_as + ": " + joined);
    excel_logger().info("Loaded sheet '{}': {} rows, {} columns", sheet_name,
                        processed.table->row_count(), processed.table->column_count());
    return Processed{processed.table, std::move(processed.metadata)};
  } catch (const TimeParseError& e) {
    return time.failed(sample, sheet_name, plan, e.what());
  } catch (const std::exception& e) {
    core::error_logger().warning("Failed to process sheet '{}': {}", sheet_name, e.what());
    const std::string left_out = column_kinds.text_durations.note();
    const std::string why =
        dynamic_cast<const NoProcessedColumns*>(&e) ? no_processed_column(plan).what() : e.what();
    left_out_.push_back("'" + sheet_name + "' (" + why + (left_out.empty() ? "" : "; " + left_out) +
                        ")");
    return Processed{};
  }
}

LoadOutcome ExcelLoader::load_normal() {
  if (!raw_sheets_) read_sheets();
  data::LoadResult result;
  std::vector<std::optional<data::DatasetMetadata>> metadata;
  for (const auto& [name, raw] : *raw_sheets_) {
    if (!processed_.count(name)) {
      auto sheet = process_sheet(name, raw);
      if (auto* question = std::get_if<TimeColumnRequired>(&sheet)) return std::move(*question);
      processed_.emplace(name, std::get<Processed>(std::move(sheet)));
    }
    const Processed& sheet = processed_.at(name);
    if (!sheet.table) continue;
    result.df_list.push_back(data::EagerDataset{sheet.table, file_path().string()});
    metadata.push_back(sheet.metadata);
    const std::string stem = file_path().stem().string();
    result.filename_list.push_back(
        format_display_name(file_path(), sheet_names_.size() > 1 ? stem + "_" + name : stem));
  }
  result.metadata_list = std::move(metadata);
  // Told once the workbook has loaded: a retry after a time-column question tells nothing new.
  if (!reported_) {
    reported_ = true;
    for (const auto& title : titles_)
      show_warning_notification(file_path().filename().string() + ": " + title);
    if (!left_out_.empty()) {
      std::string text = file_path().filename().string() + ": sheets not loaded: ";
      for (std::size_t i = 0; i < left_out_.size(); ++i) text += (i ? ", " : "") + left_out_[i];
      show_warning_notification(text);
    }
  }
  return result;
}

nlohmann::ordered_json ExcelLoader::get_format_info() const {
  nlohmann::ordered_json sheets = nlohmann::ordered_json::array();
  if (raw_sheets_)
    for (const auto& [name, raw] : *raw_sheets_) sheets.push_back(name);
  return {{"format_name", "Excel"}, {"supports_lazy_loading", false}, {"sheets", sheets}};
}

}  // namespace trazzo::loaders
