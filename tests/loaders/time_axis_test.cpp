// The time axis of a table whose time is a date beside a time of day, one shape of it per row,
// read by every tabular loader on both paths: the same stamps from CSV, Parquet and a workbook.

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "files/file_model.hpp"
#include "formats/excel/xls_writer.hpp"
#include "formats/excel/zip_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/loading_queue.hpp"
#include "support/real_files.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

namespace pq = formats::parquet;

// Parquet's text stored plain, or dictionary-encoded in row groups of a few rows as database
// writers store it, which a read of every row joins a group at a time; an `.xls` workbook of text
// cells.
enum class Format { csv, parquet, parquet_dictionary, excel, xls };

std::string_view extension_of(Format format) {
  switch (format) {
    case Format::csv:
      return ".csv";
    case Format::parquet:
    case Format::parquet_dictionary:
      return ".parquet";
    case Format::excel:
      return ".xlsx";
    case Format::xls:
      return ".xls";
  }
  return "";
}

// Which part of a table's time, the date or the time of day, is stored in the format's own type
// where it has one, the other as text; CSV holds text. Dates (ISO) are a Parquet DATE or a
// workbook's day number shown as a date; times of day a Parquet TIME or a workbook's fraction of
// a day shown as h:mm:ss, or as the duration [h]:mm:ss for the end of the day, 24:00:00, which
// h:mm:ss cannot show; or both. The dates are the first column and the times of day the second,
// or the other way round where the first is named Time.
enum class Typed { nothing, dates, times, both };

// The rows without a stamp a load tells of: how many, the first's data row (from 1) and its
// date and time of day as written.
struct Unread {
  std::size_t count;
  std::size_t row;
  std::string text;
};

struct Shape {
  std::string what;
  std::vector<std::pair<std::string, std::string>> date_and_time;  // as written
  double start;                 // Unix seconds of the first stamp
  std::vector<double> seconds;  // of each stamp from the first (NaN: a row without a stamp)
  std::string told = {};        // a part of what the load tells, where it tells something
  std::string time_name = "Time";
  Typed typed = Typed::nothing;
  std::optional<Unread> unread = {};
};

// What a load of `format` tells of `unread`, its rows counted as the file counts them: CSV
// by line, a workbook by sheet row, both under the line or row of names.
std::string unread_note(const Unread& unread, Format format) {
  return fmt::format(
      "{} row(s) whose date or time of day does not read have no time stamp, the first at {} "
      "{}: '{}'",
      unread.count, format == Format::csv ? "line" : "row",
      format == Format::parquet || format == Format::parquet_dictionary ? unread.row
                                                                        : unread.row + 1,
      unread.text);
}

// What a case is called on one loader's path, for its trace.
std::string path_trace(std::string_view what, Format format, bool lazy) {
  return fmt::format("{}, {}, {}", what, extension_of(format), lazy ? "on demand" : "eager");
}

// The rows of a table of one column holding `cells`.
std::vector<std::vector<std::string>> one_column(const std::vector<std::string>& cells) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& cell : cells) rows.push_back({cell});
  return rows;
}

constexpr double jan_2_2024 = 1'704'153'600;  // 2024-01-02 00:00 UTC
constexpr double jan_1_2024 = jan_2_2024 - 86'400;
constexpr double hour = 3600, day = 86'400;

// The days since 1970-01-01 of an ISO date.
std::int32_t days_of_date(const std::string& text) {
  int y = 0;
  unsigned m = 0, d = 0;
  std::sscanf(text.c_str(), "%d-%u-%u", &y, &m, &d);
  const std::chrono::sys_days days{std::chrono::year{y} / std::chrono::month{m} /
                                   std::chrono::day{d}};
  return static_cast<std::int32_t>(days.time_since_epoch().count());
}

// The seconds from midnight of a time of day H:MM:SS with its fraction.
double seconds_of_clock(const std::string& text) {
  int hours = 0, minutes = 0;
  double seconds = 0;
  std::sscanf(text.c_str(), "%d:%d:%lf", &hours, &minutes, &seconds);
  return hours * 3600.0 + minutes * 60.0 + seconds;
}

// A table of text columns `names` and a last column V of numbers counting the rows from 1, in
// `format`; the first column's dates (ISO) or the second's times of day (H:MM:SS, an empty one
// missing) stored as `typed` says. The lines `above` (of text cells) stand above the names where
// the format has lines or rows for them (CSV and a workbook).
std::filesystem::path write_table(const std::filesystem::path& folder,
                                  const std::vector<std::string>& names,
                                  const std::vector<std::vector<std::string>>& rows, Format format,
                                  Typed typed = Typed::nothing,
                                  const std::vector<std::vector<std::string>>& above = {}) {
  const auto path = folder / (std::string("meter") + std::string(extension_of(format)));
  const std::size_t times_at = names.front() == "Time" ? 0 : 1, dates_at = 1 - times_at;
  const bool typed_dates = typed == Typed::dates || typed == Typed::both;
  const bool typed_times = typed == Typed::times || typed == Typed::both;
  if (format == Format::csv) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& line : above) out << fmt::format("{}\n", fmt::join(line, ","));
    for (const auto& name : names) out << name << ',';
    out << "V\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      for (const auto& cell : rows[r]) out << cell << ',';
      out << r + 1 << '\n';
    }
  } else if (format == Format::parquet || format == Format::parquet_dictionary) {
    pq::Table table;
    table.num_rows = static_cast<std::int64_t>(rows.size());
    for (std::size_t c = 0; c < names.size(); ++c) {
      if (c == dates_at && typed_dates) {
        std::vector<std::int32_t> days;
        for (const auto& row : rows) days.push_back(days_of_date(row[c]));
        table.columns.push_back(
            {names[c], pq::PhysicalType::Int32, pq::LogicalType::date(), 0, std::move(days), {}});
        continue;
      }
      if (c == times_at && typed_times) {
        // An empty cell is a null.
        std::vector<std::int64_t> micros;
        std::vector<std::uint8_t> present;
        for (const auto& row : rows) {
          micros.push_back(std::llround(seconds_of_clock(row[c]) * 1e6));
          present.push_back(!row[c].empty());
        }
        if (std::ranges::all_of(present, [](std::uint8_t p) { return p != 0; })) present.clear();
        table.columns.push_back({names[c], pq::PhysicalType::Int64,
                                 pq::LogicalType::time(pq::TimeUnit::Micros, true), 0,
                                 std::move(micros), std::move(present)});
        continue;
      }
      pq::Strings cells;
      for (const auto& row : rows) cells.push_back(row[c]);
      table.columns.push_back({names[c],
                               pq::PhysicalType::ByteArray,
                               pq::LogicalType::string(),
                               0,
                               std::move(cells),
                               {}});
    }
    std::vector<double> values;
    for (std::size_t r = 0; r < rows.size(); ++r) values.push_back(static_cast<double>(r + 1));
    table.columns.push_back({"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}});
    pq::WriteOptions options;
    options.dictionary = format == Format::parquet_dictionary;
    if (options.dictionary) options.row_group_rows = 128;
    pq::write_parquet_file(path, table, options);
  } else if (format == Format::xls) {
    namespace fx = formats::excel::fixtures;
    // Text cells, and the numbers of V, of the workbook's one cell format.
    const auto at = [](std::size_t row, std::size_t column) {
      return fx::le16(static_cast<std::uint16_t>(row)) +
             fx::le16(static_cast<std::uint16_t>(column)) + fx::le16(0);
    };
    const auto text = [&](std::size_t row, std::size_t column, const std::string& value) {
      return fx::biff_record(0x0204, at(row, column) + fx::biff_string(value, 2));
    };
    std::string cells;
    for (std::size_t r = 0; r < above.size(); ++r)
      for (std::size_t c = 0; c < above[r].size(); ++c) cells += text(r, c, above[r][c]);
    const std::size_t names_row = above.size();
    for (std::size_t c = 0; c < names.size(); ++c) cells += text(names_row, c, names[c]);
    cells += text(names_row, names.size(), "V");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t row = names_row + 1 + r;
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty()) cells += text(row, c, rows[r][c]);
      cells +=
          fx::biff_record(0x0203, at(row, names.size()) + fx::le64(static_cast<double>(r + 1)));
    }
    const std::string globals =
        fx::biff_record(0x00E0, fx::le16(0) + fx::le16(0) + std::string(16, '\0'));
    const auto bytes = fx::compound_file(fx::biff_workbook(globals, {{"S", cells}}));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  } else {
    namespace fx = formats::excel::fixtures;
    const auto text = [](std::size_t column, std::size_t row, std::string_view value) {
      return fmt::format(R"(<c r="{}{}" t="str"><v>{}</v></c>)", static_cast<char>('A' + column),
                         row, value);
    };
    std::string xml;
    for (std::size_t r = 0; r < above.size(); ++r) {
      xml += fmt::format(R"(<row r="{}">)", r + 1);
      for (std::size_t c = 0; c < above[r].size(); ++c) xml += text(c, r + 1, above[r][c]);
      xml += "</row>";
    }
    const std::size_t names_row = above.size() + 1;
    xml += fmt::format(R"(<row r="{}">)", names_row);
    for (std::size_t c = 0; c < names.size(); ++c) xml += text(c, names_row, names[c]);
    xml += text(names.size(), names_row, "V") + "</row>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::size_t row = r + names_row + 1;
      xml += fmt::format(R"(<row r="{}">)", row);
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty())
          xml +=
              c == dates_at && typed_dates
                  ? fmt::format(R"(<c r="{}{}" s="3"><v>{}</v></c>)", static_cast<char>('A' + c),
                                row, days_of_date(rows[r][c]) + 25'569)
              : c == times_at && typed_times
                  ? fmt::format(R"(<c r="{}{}" s="{}"><v>{}</v></c>)", static_cast<char>('A' + c),
                                row, seconds_of_clock(rows[r][c]) < day ? 1 : 2,
                                seconds_of_clock(rows[r][c]) / day)
                  : text(c, row, rows[r][c]);
      xml += fmt::format(R"(<c r="{}{}"><v>{}</v></c>)", static_cast<char>('A' + names.size()), row,
                         r + 1) +
             "</row>";
    }
    // Styles 1 to 3: the built-in formats h:mm:ss, [h]:mm:ss and a date.
    const std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="21"/><xf numFmtId="46"/>)"
        R"(<xf numFmtId="14"/>)"
        "</cellXfs></styleSheet>";
    const auto bytes = fx::xlsx_package(fx::worksheet(xml), "", styles);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  test::keep_fixture_copy(path);
  return path;
}

// `shape` as a table Date, <time_name>, V.
std::filesystem::path write_shape(const std::filesystem::path& folder, const Shape& shape,
                                  Format format) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [date, time] : shape.date_and_time) rows.push_back({date, time});
  return write_table(folder, {"Date", shape.time_name}, rows, format, shape.typed);
}

// The start and the time axis of the first dataset of a dump.
struct Axis {
  std::optional<double> start;
  std::vector<double> seconds;
};
Axis axis_of(const std::string& dump) {
  Axis axis;
  static const std::regex start("start_time=([-0-9.e+]+)\tis_datetime=true");
  std::smatch match;
  if (!std::regex_search(dump, match, start)) return axis;
  axis.start = std::stod(match[1]);
  std::istringstream lines(dump);
  std::string line;
  bool table = false;
  while (std::getline(lines, line) && !line.empty()) {
    if (line.starts_with("__index__,")) {
      table = true;
      continue;
    }
    if (!table) continue;
    const std::string cell = line.substr(0, line.find(','));
    axis.seconds.push_back(cell.empty() ? NAN : std::stod(cell));
  }
  return axis;
}

// How many times `part` stands in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class TimeAxis : public test::LoaderTest {
 protected:
  // Expects the column `name` of a dump's first table to hold `expected` exactly (NaN: empty),
  // naming the first row that does not.
  static void expect_column(const Dump& dumped, const std::string& name,
                            const std::vector<double>& expected);
  // Expects a dump on demand to hold the rows of the whole read's dump (its first line, which
  // names the path, apart: a workbook is read whole on both).
  static void expect_rows_as_whole(const Dump& on_demand, const Dump& whole) {
    EXPECT_EQ(on_demand.text.substr(on_demand.text.find('\n')),
              whole.text.substr(whole.text.find('\n')));
  }

  trazzo::test::TempFolder folder;
};

// A time of day written in one form: `pattern` as clock_text reads it.
struct TimeForm {
  const char* what;
  const char* pattern;
  double fraction = 0;  // of a second, that the pattern writes
};
// The time of day `seconds` (whole, from midnight) written as `pattern`: HH the hour, hh the hour
// of a 12-hour clock, MM the minute, SS the second, PM the half of the day.
std::string clock_text(std::string_view pattern, int seconds) {
  const int h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  std::string text(pattern);
  const auto put = [&](std::string_view field, int value) {
    if (const auto at = text.find(field); at != std::string::npos)
      text.replace(at, field.size(), fmt::format("{:02}", value));
  };
  put("hh", h % 12 == 0 ? 12 : h % 12);
  put("HH", h);
  put("MM", m);
  put("SS", s);
  if (const auto at = text.find("PM"); at != std::string::npos && h < 12) text.replace(at, 2, "AM");
  return text;
}

// Every form of a time of day, on `rows` rows from 00:30 that pass noon (three hours apart, or
// four minutes where they are many), the rows `odd` (from 1) holding `odd_text`, no time of day:
// each a shape.
std::vector<Shape> time_of_day_shapes(std::size_t rows, const std::set<std::size_t>& odd,
                                      const std::string& odd_text) {
  const TimeForm forms[] = {
      {"H:MM:SS", "HH:MM:SS"},
      {"a fraction", "HH:MM:SS.25", 0.25},
      {"H:MM", "HH:MM"},
      {"12-hour, a blank before PM", "hh:MM:SS PM"},
      {"12-hour with a fraction, a blank before PM", "hh:MM:SS.250 PM", 0.25},
      {"12-hour, PM after the seconds", "hh:MM:SSPM"},
      {"12-hour with a fraction, PM after it", "hh:MM:SS.250PM", 0.25},
      {"12-hour to the minute", "hh:MM PM"},
      {"a fraction and an offset", "HH:MM:SS.5+00:00", 0.5},
      {"a zero offset", "HH:MM:SS+00:00"},
      {"a fraction and Z", "HH:MM:SS.500Z", 0.5},
      {"milliseconds after a colon", "HH:MM:SS:250", 0.25},
      {"six digits", "HHMMSS"},
  };
  std::vector<Shape> shapes;
  for (const TimeForm& f : forms) {
    Shape shape{fmt::format("{}, {} rows", f.what, rows), {}, 0, {}};
    std::optional<double> first;
    for (std::size_t row = 1; row <= rows; ++row) {
      const int seconds = 1800 + (rows < 10 ? 3 * 3600 : 240) * static_cast<int>(row - 1);
      const bool unread = odd.contains(row);
      shape.date_and_time.push_back(
          {"2024-01-02", unread ? odd_text : clock_text(f.pattern, seconds)});
      if (!unread && !first) first = seconds + f.fraction;
      shape.seconds.push_back(unread ? NAN : seconds + f.fraction - *first);
    }
    shape.start = jan_2_2024 + *first;
    if (!odd.empty()) {
      shape.what += odd.size() > 5
                        ? fmt::format(", rows {} to {} {}", *odd.begin(), *odd.rbegin(), odd_text)
                        : fmt::format(", rows {} {}", fmt::join(odd, " "), odd_text);
      shape.unread = Unread{odd.size(), *odd.begin(), "2024-01-02 " + odd_text};
    }
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

// Every shape reads to the same stamps, and tells the same rows without one, from CSV, Parquet
// and a workbook, eager and on demand.
TEST_F(TimeAxis, EveryLoaderReadsEveryShapeToTheSameStamps) {
  // Eleven days of January, hourly, month first: read day first they would span ten months.
  Shape month_first{
      "month-first dates, which also read day first", {}, jan_1_2024, {}, "read month first"};
  for (int d = 1; d <= 11; ++d)
    for (int h = 0; h < 24; h += 6) {
      month_first.date_and_time.push_back(
          {fmt::format("01/{:02}/2024", d), fmt::format("{:02}:00:00", h)});
      month_first.seconds.push_back((d - 1) * day + h * hour);
    }
  // A market's hour-ending export: 01:00 to 24:00 of each day.
  Shape hour_ending{"hour ending 01:00 to 24:00, month first", {}, jan_1_2024 + hour, {}};
  for (int d = 1; d <= 3; ++d)
    for (int h = 1; h <= 24; ++h) {
      hour_ending.date_and_time.push_back(
          {fmt::format("01/{:02}/2024", d), fmt::format("{:02}:00", h)});
      hour_ending.seconds.push_back((d - 1) * day + (h - 1) * hour);
    }
  // Four hours of one day, then the next day: the first rows read either way, the rows past them
  // only month first without a jump of a month.
  Shape month_first_later{
      "dates that read month first only past the first rows", {}, jan_2_2024, {}, "month first"};
  for (int m = 0; m < 300; ++m) {
    const int of_day = m < 240 ? m : m - 240;
    month_first_later.date_and_time.push_back(
        {m < 240 ? "01/02/2024" : "01/03/2024",
         fmt::format("{:02}:{:02}", of_day / 60, of_day % 60)});
    month_first_later.seconds.push_back((m < 240 ? 0 : day) + 60.0 * of_day);
  }
  std::vector<Shape> shapes = {
      {"ISO dates and times",
       {{"2024-01-02", "00:00:00"}, {"2024-01-02", "00:30:00"}, {"2024-01-03", "00:00:00"}},
       jan_2_2024,
       {0, 1800, day}},
      month_first,
      hour_ending,
      {"day-first dates past the 12th",
       {{"12/01/2024", "23:00"}, {"13/01/2024", "00:00"}, {"14/01/2024", "00:00"}},
       jan_1_2024 + 11 * day + 23 * hour,
       {0, hour, day + hour}},
      {"day-first dates with dots",
       {{"02.01.2024", "00:30"}, {"02.01.2024", "01:30"}, {"03.01.2024", "00:30"}},
       jan_2_2024 + 1800,
       {0, hour, day}},
      // Every Unicode space around a part is a blank, as around a stamp.
      {"a no-break space before the times, an ideographic space after them",
       {{"2024-01-02", "\u00a000:00:00"},
        {"2024-01-02", "00:30:00\u3000"},
        {"2024-01-03\u00a0", "\u202f00:00:00\u00a0"}},
       jan_2_2024,
       {0, 1800, day}},
      {"a date that does not read",
       {{"2024-01-02", "00:00:00"}, {"n/a", "00:30:00"}, {"2024-01-02", "01:00:00"}},
       jan_2_2024,
       {0, NAN, hour},
       {},
       "Time",
       Typed::nothing,
       Unread{1, 2, "n/a 00:30:00"}},
      // One value past a day among the clocks is a bad cell of a clock, not durations.
      {"a clock gone wrong past a day",
       {{"2024-01-02", "00:00:00"}, {"2024-01-02", "25:10:00"}, {"2024-01-02", "01:00:00"}},
       jan_2_2024,
       {0, NAN, hour},
       {},
       "Time",
       Typed::nothing,
       Unread{1, 2, "2024-01-02 25:10:00"}},
      {"month-name dates",
       {{"13-Mar-2024", "00:00"}, {"13-Mar-2024", "00:15"}, {"14-Mar-2024", "00:00"}},
       1'710'288'000,
       {0, 900, day}},
      {"text date-times at midnight",
       {{"2024-01-02 00:00:00", "00:30:00"}, {"2024-01-02 00:00:00", "01:00:00"}},
       jan_2_2024 + 1800,
       {0, 1800}},
      {"12-hour date-times at midnight",
       {{"01/02/2024 12:00:00 AM", "00:30:00"}, {"01/03/2024 12:00:00 AM", "00:30:00"}},
       jan_2_2024 + 1800,
       {0, day}},
      {"six-digit times under a name of their own",
       {{"2024-01-02", "003000"}, {"2024-01-02", "013000"}},
       jan_2_2024 + 1800,
       {0, hour},
       {},
       "HHMMSS"},
      {"12-hour times at midnight and noon",
       {{"2024-01-02", "12:00 AM"}, {"2024-01-02", "12:30 PM"}},
       jan_2_2024,
       {0, 45'000}},
      {"12-hour times with dots",
       {{"2024-01-02", "1:15 a.m."}, {"2024-01-02", "1:15 p. m."}, {"2024-01-02", "11:45 P.M."}},
       jan_2_2024 + 4500,
       {0, 12 * hour, 22.5 * hour}},
      {"a leap second",
       {{"2024-01-02", "23:59:59"}, {"2024-01-02", "23:59:60"}, {"2024-01-03", "00:00:01"}},
       jan_2_2024 + day - 1,
       {0, 1, 2}},
      {"times of day stored as times",
       {{"2024-01-02", "00:30:00"}, {"2024-01-02", "12:45:30.5"}, {"2024-01-03", "23:15:00"}},
       jan_2_2024 + 1800,
       {0, 12 * hour + 15 * 60 + 30.5, day + 22 * hour + 45 * 60},
       {},
       "Time",
       Typed::times},
      {"a date missing beside times stored as times",
       {{"2024-01-02", "00:30:00"}, {"", "01:00:00"}, {"2024-01-02", "01:30:00"}},
       jan_2_2024 + 1800,
       {0, NAN, hour},
       {},
       "Time",
       Typed::times,
       Unread{1, 2, " 01:00:00"}},
      {"hour-ending times stored as times, to the end of the day",
       {{"2024-01-02", "01:00:00"},
        {"2024-01-02", "13:00:00"},
        {"2024-01-02", "24:00:00"},
        {"2024-01-03", "01:00:00"}},
       jan_2_2024 + hour,
       {0, 12 * hour, day - hour, day},
       {},
       "Time",
       Typed::times},
      month_first_later,
      {"a capture of a few hours on a date that reads either way",
       {{"02/01/2024", "00:00:00"}, {"02/01/2024", "00:15:00"}, {"02/01/2024", "03:00:00"}},
       jan_2_2024,
       {0, 900, 3 * hour},
       "every date of 'Date' reads either way; read day first"},
  };
  // A utility's intervals of the day beside their dates, each read as its start, told.
  for (const std::string between :
       {" - ", "-", " to ", " \u2013 ", "\u2013", "\u2014", " \u2212 ", "\u2010"}) {
    Shape intervals{"intervals of the day written '" + between + "'", {}, jan_2_2024, {}};
    for (const int d : {0, 1})
      for (int quarter = 0; quarter < 96; quarter += 40) {
        const auto clock = [](int q) { return fmt::format("{:02}:{:02}", q / 4, q % 4 * 15); };
        intervals.date_and_time.push_back(
            {d == 0 ? "2024-01-02" : "2024-01-03", clock(quarter) + between + clock(quarter + 1)});
        intervals.seconds.push_back(d * day + quarter * 900);
      }
    intervals.told = "each time is an interval ('00:00" + between + "00:15'), read as its start";
    intervals.time_name = "Period";
    shapes.push_back(std::move(intervals));
  }
  // The rows without a time: none, a text at the first rows, past the first rows of a workbook
  // (30) and of Parquet (200), at the last, several; a time whose fraction runs on as a date's
  // dots; a clock past its day; an empty cell; empty cells in the first 250 rows of 300, past
  // the rows a sample looks at, which the cells that hold something decide.
  std::set<std::size_t> first_250;
  for (std::size_t row = 1; row <= 250; ++row) first_250.insert(row);
  const std::tuple<std::size_t, std::set<std::size_t>, std::string> variants[] = {
      {6, {}, ""},
      {6, {1}, "n/a"},
      {6, {3}, "n/a"},
      {300, {100}, "n/a"},
      {300, {251}, "n/a"},
      {300, {300}, "n/a"},
      {300, {3, 251, 299}, "n/a"},
      {6, {3}, "00:30:00.250.5"},
      {6, {3}, "25:61:00"},
      {6, {3}, ""},
      {300, first_250, ""}};
  for (const auto& [rows, odd, odd_text] : variants)
    for (Shape& shape : time_of_day_shapes(rows, odd, odd_text)) {
      for (const Typed typed : {Typed::dates, Typed::times}) {
        // Only a text cell holds a time of day that does not read; times of day stored as
        // times are whole seconds.
        if (typed == Typed::times &&
            (!(odd_text.empty() || odd.empty()) || !shape.what.starts_with("H:MM:SS,")))
          continue;
        Shape stored = shape;
        stored.what +=
            typed == Typed::dates ? ", dates stored as dates" : ", times stored as times";
        stored.typed = typed;
        shapes.push_back(std::move(stored));
      }
      shapes.push_back(std::move(shape));
    }
  for (const Shape& shape : shapes)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(fmt::format("{}, {}{}, {}", shape.what, extension_of(format),
                                 format == Format::parquet_dictionary ? " (dictionary)" : "",
                                 lazy ? "on demand" : "eager"));
        const auto path = write_shape(folder.path(), shape, format);
        const Dump dumped = dump(path, lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, shape.start);
        // A row without a stamp is kept, without one, its values kept.
        EXPECT_THAT(axis.seconds,
                    ::testing::Pointwise(::testing::NanSensitiveDoubleNear(1e-6), shape.seconds));
        EXPECT_THAT(dumped.messages, ::testing::HasSubstr("read together as the time"));
        if (!shape.told.empty()) {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(shape.told));
        }
        if (shape.unread) {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(unread_note(*shape.unread, format)));
        } else {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("no time stamp")));
        }
      }
}

// The cells of column `name` in a dump's first table (NaN for an empty one); none when it has
// no such column.
std::optional<std::vector<double>> column_of(const std::string& dump, const std::string& name) {
  std::istringstream lines(dump);
  std::string line;
  std::optional<std::size_t> at;
  std::vector<double> cells;
  while (std::getline(lines, line) && !line.empty()) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.emplace_back();
    if (!at) {
      if (line.starts_with("__index__,")) {
        const auto found = std::find(fields.begin(), fields.end(), name);
        if (found == fields.end()) return std::nullopt;
        at = static_cast<std::size_t>(found - fields.begin());
      }
      continue;
    }
    cells.push_back(*at < fields.size() && !fields[*at].empty() ? std::stod(fields[*at]) : NAN);
  }
  if (!at) return std::nullopt;
  return cells;
}

void TimeAxis::expect_column(const Dump& dumped, const std::string& name,
                             const std::vector<double>& expected) {
  const auto read = column_of(dumped.text, name);
  ASSERT_TRUE(read) << dumped.text.substr(0, 400) << dumped.messages;
  ASSERT_EQ(read->size(), expected.size());
  for (std::size_t r = 0; r < expected.size(); ++r)
    if (std::isnan(expected[r]) ? !std::isnan((*read)[r]) : (*read)[r] != expected[r]) {
      ADD_FAILURE() << "row " << r << ": " << (*read)[r];
      return;
    }
}

// A date-time value column of a file whose time axis was read month first is read month first
// too, as seconds from the axis' start, unless the column's own dates rule that out.
TEST_F(TimeAxis, EveryLoaderReadsADateTimeValueColumnInTheOrderOfTheAxis) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // the time's columns, then the value column "Start"
    std::vector<std::vector<std::string>> rows;
    std::vector<double> start;    // seconds from the axis' start
    std::string told = {};        // a part of what the load tells, where it tells something
    std::string value = "Start";  // the value column, as the load names it
  };
  // What every load of a time of a date beside a time of day tells of it, once.
  const auto joined_note = [](const Case& c) {
    return fmt::format(
        "the dates of '{}' and the times of day of '{}' beside them were read together as the "
        "time",
        c.names[0], c.names[1]);
  };
  // A battery tester's log: eleven days of January month first, each row's position started
  // half an hour after the row's time; read day first, a start would fall months later.
  Case one_column{"one time column", {"Time", "Start"}, {}, {}};
  Case date_and_time{"a date beside a time", {"Date", "Time", "Start"}, {}, {}};
  for (int d = 1; d <= 11; ++d)
    for (int h = 0; h < 24; h += 12) {
      const std::string date = fmt::format("01/{:02}/2024", d);
      const std::string start = fmt::format("{} {:02}:30:00", date, h);
      one_column.rows.push_back({fmt::format("{} {:02}:00:00", date, h), start});
      date_and_time.rows.push_back({date, fmt::format("{:02}:00:00", h), start});
      const double seconds = (d - 1) * day + h * hour + 1800;
      one_column.start.push_back(seconds);
      date_and_time.start.push_back(seconds);
    }
  // A start past the 12th reads only day first: that column stays day first.
  const Case day_first_start{"a start that reads only day first",
                             {"Time", "Start"},
                             {{"01/01/2024 00:00:00", "13/01/2024 00:00:00"},
                              {"01/02/2024 00:00:00", "14/01/2024 00:00:00"},
                              {"01/13/2024 00:00:00", "15/01/2024 00:00:00"}},
                             {12 * day, 13 * day, 14 * day}};
  // A second column of ISO date-times with a T and a fraction, as a database writes them.
  Case iso_start{"a start of ISO date-times with a T and a fraction", {"Time", "Start"}, {}, {}};
  for (int h = 0; h < 4; ++h) {
    iso_start.rows.push_back({fmt::format("2024-01-01 {:02}:00:00", h),
                              fmt::format("2024-01-01T{:02}:30:00.456789", h)});
    iso_start.start.push_back(h * hour + 1800.456789);
  }
  // A start and an end, each a date beside a time of day: the start is the time and the end a
  // date-time channel of its own, each said so once; its dates alone are one too.
  Case end_dates{"the dates of an end beside its times of day",
                 {"Start Date", "Start Time", "End Date", "End Time"},
                 {},
                 {},
                 "the dates of 'End Date' and the times of day of 'End Time' beside them were "
                 "read together as the date-times of 'End Date End Time'",
                 "End Date End Time"};
  Case end_dates_alone{"the dates of an end", {"Date", "Time", "Start"}, {}, {}};
  for (int d = 1; d <= 4; ++d) {
    end_dates.rows.push_back({fmt::format("2024-01-{:02}", d), "00:00:00",
                              fmt::format("2024-01-{:02}", d + 1), "00:30:00"});
    end_dates.start.push_back(d * day + 1800);
    end_dates_alone.rows.push_back(
        {fmt::format("2024-01-{:02}", d), "00:00:00", fmt::format("2024-01-{:02}", d + 1)});
    end_dates_alone.start.push_back(d * day);
  }
  for (const Case& c :
       {one_column, date_and_time, day_first_start, iso_start, end_dates, end_dates_alone})
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped = dump(write_table(folder.path(), c.names, c.rows, format), lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, jan_2_2024 - day);
        const auto start = column_of(dumped.text, c.value);
        ASSERT_TRUE(start) << dumped.text << dumped.messages;
        EXPECT_THAT(*start, ::testing::Pointwise(::testing::DoubleNear(1e-6), c.start));
        EXPECT_THAT(dumped.messages, ::testing::HasSubstr(c.told));
        if (!c.told.empty()) EXPECT_EQ(occurrences(dumped.messages, c.told), 1u);
        if (c.names[0] != "Time") EXPECT_EQ(occurrences(dumped.messages, joined_note(c)), 1u);
      }
}

// A value column of dates that read either way (03/01/09) is read in the order in which the time
// axis of its rows dates them, told, by every loader on both paths; else day first, the
// tie-break told, and where the axis dates them in neither order, that too.
TEST_F(TimeAxis, EveryLoaderReadsDatesThatReadEitherWayInTheOrderOfTheirRowsTime) {
  const std::vector<std::string> dates{"03/01/09", "03/01/09", "04/01/09"};
  constexpr double january_3_2009 = 1'230'940'800, march_1_2009 = january_3_2009 + 57 * day;
  struct Case {
    const char* what;
    std::vector<std::string> times;  // the time axis of the rows
    double axis_start;               // its Unix seconds; 0 where it is no date-time
    std::vector<double> seconds;     // the dates read, from the axis' start
    std::string told;
  };
  const std::string tie_break = "every date of 'Dates' reads either way; read day first (%d/%m/%y)";
  const Case cases[] = {
      {"beside a time of March",
       {"2009-03-01 00:00:00", "2009-03-01 01:00:00", "2009-04-01 00:00:00"},
       march_1_2009,
       {0, 0, 31 * day},
       "every date of 'Dates' reads either way; read month first (%m/%d/%y), as 'Time' dates "
       "its rows"},
      {"beside a time of January",
       {"2009-01-03 00:00:00", "2009-01-03 01:00:00", "2009-01-04 00:00:00"},
       january_3_2009,
       {0, 0, day},
       "every date of 'Dates' reads either way; read day first (%d/%m/%y), as 'Time' dates its "
       "rows"},
      {"beside a time of seconds",
       {"0", "1", "2"},
       0,
       {january_3_2009, january_3_2009, january_3_2009 + day},
       tie_break},
      {"beside a time of another year",
       {"2010-03-01 00:00:00", "2010-03-01 01:00:00", "2010-04-01 00:00:00"},
       march_1_2009 + 365 * day,
       {-365 * day - 57 * day, -365 * day - 57 * day, -365 * day - 56 * day},
       tie_break + "; 'Time' dates its rows in neither order"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 0; r < dates.size(); ++r) rows.push_back({c.times[r], dates[r]});
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped = dump(write_table(folder.path(), {"Time", "Dates"}, rows, format), lazy);
        const auto read = column_of(dumped.text, "Dates");
        ASSERT_TRUE(read) << dumped.text << dumped.messages;
        EXPECT_THAT(*read, ::testing::Pointwise(::testing::DoubleNear(1e-6), c.seconds));
        if (c.axis_start) {
          const Axis axis = axis_of(dumped.text);
          ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
          EXPECT_DOUBLE_EQ(*axis.start, c.axis_start);
        }
        EXPECT_EQ(occurrences(dumped.messages, c.told), 1u) << dumped.messages;
      }
  }
}

// A typed date-time value column beside a text time column is seconds from the axis' start too,
// whatever the format of the time's text, on both paths.
TEST_F(TimeAxis, ATimestampValueColumnBesideTextTimesCountsFromTheAxisStart) {
  for (const auto& [first, second] : {std::pair{"2024-01-02 00:00:00", "2024-01-02 00:01:00"},
                                      std::pair{"02.01.2024 00:00", "02.01.2024 00:01"}}) {
    pq::Table table;
    table.num_rows = 2;
    pq::Strings times;
    times.push_back(first);
    times.push_back(second);
    table.columns.push_back(
        {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(times), {}});
    const auto micros = static_cast<std::int64_t>(jan_2_2024) * 1'000'000 + 30'000'000;
    table.columns.push_back({"Stamp",
                             pq::PhysicalType::Int64,
                             pq::LogicalType::timestamp(pq::TimeUnit::Micros, true),
                             0,
                             std::vector<std::int64_t>{micros, micros + 60'000'000},
                             {}});
    table.columns.push_back({"V", pq::PhysicalType::Double, {}, 0, std::vector<double>{1, 2}, {}});
    const auto path = folder.path() / "stamps.parquet";
    pq::write_parquet_file(path, table, {});
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", first, lazy ? "on demand" : "eager"));
      const Dump dumped = dump(path, lazy);
      const auto stamp = column_of(dumped.text, "Stamp");
      ASSERT_TRUE(stamp) << dumped.text << dumped.messages;
      EXPECT_THAT(*stamp, ::testing::ElementsAre(30, 90));
    }
  }
}

// `rows` stamps a minute apart from 2024-01-02 00:00, the rows of `odd` (from 0) in their text.
std::vector<std::string> minutes_with(std::size_t rows,
                                      const std::map<std::size_t, std::string>& odd) {
  std::vector<std::string> times;
  for (std::size_t row = 0; row < rows; ++row)
    times.push_back(odd.contains(row) ? odd.at(row)
                                      : fmt::format("2024-01-{:02} {:02}:{:02}:00", 2 + row / 1440,
                                                    row / 60 % 24, row % 60));
  return times;
}
// `stamps` with milliseconds written after a colon (…00:00:000), but where they are no stamp.
std::vector<std::string> with_milliseconds(std::vector<std::string> stamps) {
  for (auto& stamp : stamps)
    if (stamp.starts_with("2024")) stamp += ":000";
  return stamps;
}
// As minutes_with, day first on a 12-hour clock with six digits of a fraction after a colon
// before AM or PM (02/01/2024 12:00:00:000000AM).
std::vector<std::string> twelve_hour_minutes(std::size_t rows,
                                             const std::map<std::size_t, std::string>& odd) {
  std::vector<std::string> times;
  for (std::size_t row = 0; row < rows; ++row) {
    const std::size_t h = row / 60 % 24;
    times.push_back(odd.contains(row)
                        ? odd.at(row)
                        : fmt::format("02/01/2024 {:02}:{:02}:00:000000{}",
                                      h % 12 == 0 ? 12 : h % 12, row % 60, h < 12 ? "AM" : "PM"));
  }
  return times;
}
// Their seconds from the first, the rows `without` having none.
std::vector<double> seconds_with(std::size_t rows, const std::set<std::size_t>& without) {
  std::vector<double> seconds;
  for (std::size_t row = 0; row < rows; ++row)
    seconds.push_back(without.contains(row) ? NAN : 60.0 * static_cast<double>(row));
  return seconds;
}

// `rows` stamps `step` seconds apart from 2024-01-02 00:00, row r written by `form` from r and
// its January day, hour, minute and second, `shift` seconds on (a zone's offset).
std::vector<std::string> written(
    std::size_t rows, int step,
    const std::function<std::string(std::size_t, int, int, int, int)>& form, int shift = 0) {
  std::vector<std::string> stamps;
  for (std::size_t r = 0; r < rows; ++r) {
    const int t = static_cast<int>(r) * step + shift;
    stamps.push_back(form(r, 2 + t / 86'400, t / 3600 % 24, t / 60 % 60, t % 60));
  }
  return stamps;
}
// Their seconds from the first.
std::vector<double> steps_of(std::size_t rows, int step) {
  std::vector<double> seconds;
  for (std::size_t r = 0; r < rows; ++r) seconds.push_back(static_cast<double>(r) * step);
  return seconds;
}
// The ISO date `days` after 2024-01-02.
std::string iso_date_after_jan_2(std::size_t days) {
  using namespace std::chrono;
  const year_month_day date{sys_days{2024y / January / 2} + std::chrono::days{days}};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}
std::string iso_stamp(int d, int h, int m, int s) {
  return fmt::format("2024-01-{:02} {:02}:{:02}:{:02}", d, h, m, s);
}

// A text time column with rows in another form of the same stamps, in its first rows or past
// them, or of intervals: each row reads as it is written (an interval as its start), by every
// loader on both paths, and the column is the time.
TEST_F(TimeAxis, EveryLoaderReadsATimeColumnWithRowsInAnotherForm) {
  struct Case {
    const char* what;
    std::vector<std::string> times;
    std::vector<double> seconds;  // from the first row; NaN: a row without a stamp
    // A part of what the load tells, where it tells something ({} the file's extension); any
    // row without a stamp is told.
    std::string told = {};
  };
  // Eleven days of January month first on a 12-hour clock with six digits of a fraction after a
  // colon before AM or PM, every six hours: read day first they would span ten months.
  Case month_first{"month first, a fraction after a colon before PM", {}, {}, "read month first"};
  for (int d = 2; d <= 12; ++d)
    for (int h = 0; h < 24; h += 6) {
      month_first.times.push_back(fmt::format("01/{:02}/2024 {:02}:00:00:000000{}", d,
                                              h % 12 == 0 ? 12 : h % 12, h < 12 ? "AM" : "PM"));
      month_first.seconds.push_back((d - 2) * day + h * hour);
    }
  std::vector<Case> cases{
      month_first,
      {"a row that no form reads",
       {"2024-01-02 00:00:00", "2024-01-02 00:01:00", "n/a", "2024-01-02 00:03:00",
        "2024-01-02 00:04:00"},
       {0, 60, NAN, 180, 240},
       "1 row(s) whose time no format reads have no time stamp, the first at data row 3 ('n/a')"},
      {"Z on some rows",
       {"2024-01-02 00:00:00", "2024-01-02 00:01:00Z", "2024-01-02 00:02:00"},
       {0, 60, 120}},
      {"an offset on some rows",
       {"2024-01-02 00:00:00", "2024-01-02 01:01:00+01:00", "2024-01-02T00:02:00.5Z"},
       {0, 60, 120.5}},
      {"a date alone among date-times",
       {"2024-01-02 00:00:00", "2024-01-02 12:00:00", "2024-01-03", "2024-01-03 12:00:00"},
       {0, 12 * hour, day, 36 * hour}},
      {"a date alone in the first row",
       {"2024-01-02", "2024-01-02 00:15:00", "2024-01-02 00:30:00"},
       {0, 900, 1800}},
      {"a month-first date alone in the first row",
       {"01/02/2024", "01/02/2024 00:15:00", "01/02/2024 00:30:00", "01/13/2024 00:00:00"},
       {0, 900, 1800, 11 * day},
       "the dates of 'Time' were read month first"},
      {"month-first dates, one past the 12th in the first rows",
       {"01/02/2024 00:00:00", "01/02/2024 00:15:00", "01/02/2024 00:30:00", "01/13/2024 00:00:00"},
       {0, 900, 1800, 11 * day},
       "the dates of 'Time' were read month first"},
      {"a row that no form reads past the first rows", minutes_with(300, {{250, "n/a"}}),
       seconds_with(300, {250}),
       "1 row(s) whose time no format reads have no time stamp, the first at data row 251 "
       "('n/a')"},
      {"milliseconds after a colon, a row that no form reads past the first rows",
       with_milliseconds(minutes_with(300, {{250, "n/a"}})), seconds_with(300, {250}),
       "1 row(s) whose time no format reads have no time stamp, the first at data row 251 "
       "('n/a')"},
      {"a fraction after a colon before PM, a row that no form reads at row 3",
       twelve_hour_minutes(6, {{2, "n/a"}}), seconds_with(6, {2}),
       "1 row(s) whose time no format reads have no time stamp, the first at data row 3 "
       "('n/a')"},
      {"a fraction after a colon before PM, a row that no form reads past the first rows",
       twelve_hour_minutes(300, {{250, "n/a"}}), seconds_with(300, {250}),
       "1 row(s) whose time no format reads have no time stamp, the first at data row 251 "
       "('n/a')"},
      {"rows that no form reads all over the column",
       minutes_with(1000, {{10, "n/a"}, {400, "--"}, {999, "end"}}),
       seconds_with(1000, {10, 400, 999}),
       "3 row(s) whose time no format reads have no time stamp, the first at data row 11 "
       "('n/a')"},
      // Rows written in several forms, more than a few in each (a spreadsheet's re-save, exports
      // appended): each row read in its own form.
      {"a third of the rows without their seconds",
       written(40, 900,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r % 3 == 1 ? fmt::format("2024-01-{:02} {:02}:{:02}", d, h, m)
                                   : iso_stamp(d, h, m, s);
               }),
       steps_of(40, 900)},
      {"a third of the rows year first with slashes",
       written(40, 900,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r % 3 == 1 ? fmt::format("2024/01/{:02} {:02}:{:02}:{:02}", d, h, m, s)
                                   : iso_stamp(d, h, m, s);
               }),
       steps_of(40, 900)},
      {"a quarter of the rows on a 12-hour clock, day first",
       written(40, 2220,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r % 4 == 0
                            ? fmt::format("{:02}/01/2024 {:02}:{:02}:{:02} {}", d,
                                          h % 12 == 0 ? 12 : h % 12, m, s, h < 12 ? "AM" : "PM")
                            : fmt::format("{:02}/01/2024 {:02}:{:02}:{:02}", d, h, m, s);
               }),
       steps_of(40, 2220)},
      {"dates, half of them ISO, half day first with dots",
       written(20, 86'400,
               [](std::size_t r, int d, int, int, int) {
                 return r < 10 ? fmt::format("2024-01-{:02}", d) : fmt::format("{:02}.01.2024", d);
               }),
       steps_of(20, 86'400)},
      {"two exports appended, ISO and day first with dots to the minute",
       written(40, 900,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r < 20 ? iso_stamp(d, h, m, s)
                               : fmt::format("{:02}.01.2024 {:02}:{:02}", d, h, m);
               }),
       steps_of(40, 900)},
      {"an offset after a blank",
       written(
           40, 900,
           [](std::size_t, int d, int h, int m, int s) {
             return iso_stamp(d, h, m, s) + " +05:00";
           },
           5 * 3600),
       steps_of(40, 900)},
      // Rows in another form past the first rows, which the detection looks at: read in their
      // own form too, many or few.
      {"a third of the rows without their seconds, past the first rows",
       written(300, 60,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r < 200 ? iso_stamp(d, h, m, s)
                                : fmt::format("2024-01-{:02} {:02}:{:02}", d, h, m);
               }),
       steps_of(300, 60)},
      {"a few rows without their seconds, past the first rows",
       written(300, 60,
               [](std::size_t r, int d, int h, int m, int s) {
                 return r == 250 || r == 260 || r == 299
                            ? fmt::format("2024-01-{:02} {:02}:{:02}", d, h, m)
                            : iso_stamp(d, h, m, s);
               }),
       steps_of(300, 60)},
      {"a row that no form reads, and a few rows without their seconds past the first rows",
       [] {
         std::vector<std::string> stamps =
             written(300, 60, [](std::size_t r, int d, int h, int m, int s) {
               return r == 250 || r == 260 ? fmt::format("2024-01-{:02} {:02}:{:02}", d, h, m)
                                           : iso_stamp(d, h, m, s);
             });
         stamps[2] = "n/a";
         return stamps;
       }(),
       seconds_with(300, {2}),
       "1 row(s) whose time no format reads have no time stamp, the first at data row 3 "
       "('n/a')"},
      // Intervals, each read as its start, told.
      {"intervals written 'a to b'",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 const int end = h * 3600 + m * 60 + s + 900;
                 return iso_stamp(d, h, m, s) + " to " +
                        iso_stamp(d + end / 86'400, end / 3600 % 24, end / 60 % 60, end % 60);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:00:00 to 2024-01-02 00:15:00'), read "
       "as its start"},
      {"intervals written 'a to b', day first with dots to the minute",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int) {
                 const int end = h * 60 + m + 15;
                 return fmt::format("{:02}.01.2024 {:02}:{:02} to {:02}.01.2024 {:02}:{:02}", d, h,
                                    m, d + end / 1440, end / 60 % 24, end % 60);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('02.01.2024 00:00 to 02.01.2024 00:15'), read as its "
       "start"},
      // A logger that writes ", " between its fields: the blanks around a stamp are no part
      // of it.
      {"a blank before each stamp, month first on a 12-hour clock",
       written(40, 6 * 3600,
               [](std::size_t, int d, int h, int m, int s) {
                 return fmt::format(" 01/{:02}/2024 {:02}:{:02}:{:02} {}", d,
                                    h % 12 == 0 ? 12 : h % 12, m, s, h < 12 ? "AM" : "PM");
               }),
       steps_of(40, 6 * 3600), "read month first"},
      {"blanks around each stamp",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 return "  " + iso_stamp(d, h, m, s) + " ";
               }),
       steps_of(40, 900)},
      // A utility writes a no-break space where a stamp or an interval has a blank.
      {"a no-break space between date and time",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 return fmt::format("2024-01-{:02}\u00a0{:02}:{:02}:{:02}", d, h, m, s);
               }),
       steps_of(40, 900)},
      {"intervals written 'a to b' with a no-break space before 'to'",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 const int end = h * 3600 + m * 60 + s + 900;
                 return iso_stamp(d, h, m, s) + "\u00a0to " +
                        iso_stamp(d + end / 86'400, end / 3600 % 24, end / 60 % 60, end % 60);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:00:00\u00a0to 2024-01-02 00:15:00'), "
       "read as its start"},
      {"intervals written 'a - b'",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 const int end = h * 3600 + m * 60 + s + 900;
                 return iso_stamp(d, h, m, s) + " - " +
                        iso_stamp(d + end / 86'400, end / 3600 % 24, end / 60 % 60, end % 60);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:00:00 - 2024-01-02 00:15:00'), read "
       "as its start"},
      {"intervals written 'a \u2013 b' to the minute",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int) {
                 const int end = h * 60 + m + 15;
                 return fmt::format("2024-01-{:02} {:02}:{:02} \u2013 2024-01-{:02} {:02}:{:02}", d,
                                    h, m, d + end / 1440, end / 60 % 24, end % 60);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:00 \u2013 2024-01-02 00:15'), read as "
       "its start"},
      // The end written first: each read as its earlier instant, and said so.
      {"intervals written 'b to a', the end first",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 const int end = h * 3600 + m * 60 + s + 900;
                 return iso_stamp(d + end / 86'400, end / 3600 % 24, end / 60 % 60, end % 60) +
                        " to " + iso_stamp(d, h, m, s);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:15:00 to 2024-01-02 00:00:00'), its "
       "end written first: read as its earlier instant"},
      {"one interval among many written end first",
       written(40, 900,
               [](std::size_t r, int d, int h, int m, int s) {
                 const int end = h * 3600 + m * 60 + s + 900;
                 const std::string from = iso_stamp(d, h, m, s),
                                   to = iso_stamp(d + end / 86'400, end / 3600 % 24, end / 60 % 60,
                                                  end % 60);
                 return r == 20 ? to + " to " + from : from + " to " + to;
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02 00:00:00 to 2024-01-02 00:15:00'), read "
       "as its start"},
      {"ISO intervals of a start and a duration",
       written(40, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 return fmt::format("2024-01-{:02}T{:02}:{:02}:{:02}/PT15M", d, h, m, s);
               }),
       steps_of(40, 900),
       "meter{}: each time is an interval ('2024-01-02T00:00:00/PT15M'), read as its start"},
      {"stamps whose offset is written after GMT",
       {"2024-01-02 01:00:00 GMT+01:00", "2024-01-02 01:15:00 GMT+01:00",
        "2024-01-02 01:30:00 GMT+01:00"},
       {0, 900, 1800}},
      {"ISO stamps of digits run together with Z",
       {"20240102T000000Z", "20240102T001500Z", "20240102T003000Z"},
       {0, 900, 1800}},
      {"a capture of a few hours whose date reads either way",
       written(12, 900,
               [](std::size_t, int d, int h, int m, int s) {
                 return fmt::format("{:02}/01/2024 {:02}:{:02}:{:02}", d, h, m, s);
               }),
       steps_of(12, 900), "every date of 'Time' reads either way; read day first"},
  };
  // Any other dash or hyphen of Unicode's class Pd, or the minus sign, between an interval's
  // ends, with blanks around it or none.
  for (const auto& [what, dash] : {std::pair{"intervals written with an em dash", "\u2014"},
                                   std::pair{"intervals written with a minus sign", " \u2212 "},
                                   std::pair{"intervals written with a hyphen U+2010", "\u2010"},
                                   std::pair{"intervals written with a wave dash", " \u301c "}})
    cases.push_back(
        {what,
         written(40, 900,
                 [dash](std::size_t, int d, int h, int m, int) {
                   const int end = h * 60 + m + 15;
                   return fmt::format("2024-01-{:02} {:02}:{:02}{}2024-01-{:02} {:02}:{:02}", d, h,
                                      m, dash, d + end / 1440, end / 60 % 24, end % 60);
                 }),
         steps_of(40, 900),
         fmt::format("meter{{}}: each time is an interval ('2024-01-02 00:00{}2024-01-02 "
                     "00:15'), read as its start",
                     dash)});
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped =
            dump(write_table(folder.path(), {"Time"}, one_column(c.times), format), lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, jan_2_2024);
        // A row without a stamp is kept, without one, its values kept.
        EXPECT_THAT(axis.seconds,
                    ::testing::Pointwise(::testing::NanSensitiveDoubleNear(1e-6), c.seconds));
        EXPECT_THAT(column_of(dumped.text, "V"),
                    ::testing::Optional(::testing::SizeIs(c.seconds.size())));
        EXPECT_THAT(dumped.messages,
                    ::testing::HasSubstr(fmt::format(fmt::runtime(c.told), extension_of(format))));
        if (c.told.find("no time stamp") == std::string::npos) {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("no time stamp")));
        }
      }
}

// A column whose stamps write an offset from some row on, or up to it, is zoned whichever rows
// come first: every loader on both paths reads each stamp to its instant, the axis and a
// date-time channel of the same stamps zoned, and tells the stamps that write no zone, read as
// UTC. Up to the first row, every stamp writes none: a naive column.
TEST_F(TimeAxis, EveryLoaderReadsAColumnZonedFromAnyRowAsZoned) {
  for (const std::size_t from_row : {1, 199, 200, 201, 289, 2'000, 100'000})
    for (const bool zoned_first : {false, true})
      for (const Format format : {Format::csv, Format::parquet, Format::excel, Format::xls}) {
        // The .xls fixture holds a few hundred rows.
        if (format == Format::xls && from_row > 289) continue;
        const std::size_t rows =
            format == Format::xls ? from_row + 100 : std::max<std::size_t>(3'000, from_row + 500);
        // From 2024-01-02 00:00 UTC a second a row: a stamp at +01:00 writes its hour on.
        std::vector<std::string> stamps;
        std::vector<std::vector<std::string>> table;
        std::vector<double> seconds;
        for (std::size_t row = 1; row <= rows; ++row) {
          const bool zoned = (row >= from_row) != zoned_first;
          const std::size_t written = row - 1 + (zoned ? 3600 : 0);
          stamps.push_back(fmt::format("2024-01-{:02} {:02}:{:02}:{:02}{}", 2 + written / 86'400,
                                       written / 3600 % 24, written / 60 % 60, written % 60,
                                       zoned ? "+01:00" : ""));
          table.push_back({stamps.back(), stamps.back()});
          seconds.push_back(static_cast<double>(row - 1));
        }
        const std::size_t first_naive = zoned_first ? from_row : 1;
        const std::size_t naive = zoned_first ? rows - from_row + 1 : from_row - 1;
        const bool zoned_column = naive < rows;
        // A workbook is read whole.
        for (const bool lazy : {false, true}) {
          if (lazy && (format == Format::excel || format == Format::xls)) continue;
          SCOPED_TRACE(
              path_trace(fmt::format("zoned {} row {}", zoned_first ? "up to" : "from", from_row),
                         format, lazy));
          warnings.clear();
          preferences.set("lazy_load_threshold_mb", lazy ? -1 : 100'000);
          const auto loaded =
              load_file_model(write_table(folder.path(), {"Time", "ev"}, table, format));
          ASSERT_TRUE(loaded);
          ASSERT_EQ(loaded->is_lazy(), lazy);
          EXPECT_EQ(loaded->metadata.start_time(), jan_2_2024);
          for (const auto& [name, column] :
               {std::pair{"Time", loaded->time_seconds()}, std::pair{"ev", loaded->column("ev")}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(column);
            EXPECT_EQ(column->time_kind(),
                      (data::TimeKind{.of = data::TimeKind::Of::DateTime, .zoned = zoned_column}));
            EXPECT_TRUE(std::ranges::equal(column->float64(), seconds));
            const std::string note = fmt::format(
                "{} stamp(s) of '{}' carry no zone and were read as UTC, the first '{}' at data "
                "row {}",
                naive, name, stamps[first_naive - 1], first_naive);
            if (zoned_column && naive > 0)
              EXPECT_THAT(warnings, ::testing::Contains(::testing::HasSubstr(note)));
            else
              EXPECT_THAT(
                  warnings,
                  ::testing::Not(::testing::Contains(::testing::HasSubstr("carry no zone"))));
          }
        }
      }
}

// A time column in a form that no format reads is named, with its form (or its zone), by every
// loader on both paths, in the file's one refusal where the rising value column offered in its
// place is the only column of numbers. A CSV file whose stamps hold its separator unquoted splits
// them: told so.
TEST_F(TimeAxis, EveryLoaderNamesATimeColumnInAFormItDoesNotRead) {
  struct Case {
    std::vector<std::string> times;
    std::string form = {};    // as the first column holds it, where not the first time
    bool splits_csv = false;  // written unquoted, the stamps hold the CSV file's comma
    std::string why = {};     // why the column is not read, where not for its form
  };
  const Case cases[] = {
      {{"2024-03-04 00h30", "2024-03-04 00h31"}},
      {{"Mon Mar  4 00:30:00 2024", "Mon Mar  4 00:31:00 2024"}},
      {{"Mon, 04 Mar 2024 00:30:00 +0000", "Mon, 04 Mar 2024 00:31:00 +0000"}, {}, true},
      {{"00:30:00,250000", "00:30:01,250000"}, {}, true},
      // A spreadsheet's formula that keeps a stamp as text: CSV reads its quotes away.
      {{"=\"2024-03-04 00:30:00\"", "=\"2024-03-04 00:31:00\""}, "=2024-03-04 00:30:00"},
      // Seven forms in turn, one a row, every one of them unread in the others' column.
      {{"2024-03-04 00h30", "Mon Mar  4 00:31:00 2024", "Mon 04 Mar 2024 00:32:00 +0000",
        "20240304 003300", "04-Mar-2024 00.34.00", "2024-03-04 00:35:00 GMT+01:00",
        "2024-03-04T00:36:00Z"}},
      {{"2024-03-04 00:30:00 IST", "2024-03-04 00:31:00 IST"},
       {},
       false,
       "The first column 'Time' holds date-times whose time zone 'IST' is not read (UTC, GMT and "
       "the North American and European zones are)"},
  };
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.times.front(), format, lazy));
        const Dump dumped =
            dump(write_table(folder.path(), {"Time"}, one_column(c.times), format), lazy);
        const std::string refusal =
            c.splits_csv && format == Format::csv
                ? fmt::format(
                      "error: Failed to load CSV {}: the stamps of its first column, 'Time', hold "
                      "the separator ',' ('{}' on line 2), which splits each of them in two, so "
                      "that its rows have more fields than its line of names: put each stamp in "
                      "double quotes, or save the file with another separator\n",
                      lazy ? "with lazy loading" : "file", c.times.front())
                : fmt::format(
                      "error: meter{}: {}; as the time, 'V', the only column of numbers, would "
                      "leave no data column. Nothing was loaded.\n",
                      extension_of(format),
                      !c.why.empty()
                          ? c.why
                          : fmt::format("The first column 'Time' looks like times, but its form "
                                        "('{}') is not one that is read",
                                        format == Format::csv && !c.form.empty()
                                            ? c.form
                                            : c.times.front()));
        EXPECT_EQ(dumped.messages, refusal);
      }
}

// A time column beside a text column reads as the time by every loader on both paths, however
// few its rows; the text column, no numbers, is left out, and what the time's reading tells is
// told all the same: a daily log, its dates stored as dates, and a capture of a few seconds on a
// date that reads either way.
TEST_F(TimeAxis, EveryLoaderReadsATimeColumnBesideATextColumn) {
  struct Case {
    std::string what;
    std::vector<std::string> times;
    Typed typed;
    int step;               // seconds between rows
    std::string told = {};  // a part of what the load tells, where it tells something
  };
  std::vector<Case> cases;
  for (const std::size_t count : {40, 5}) {
    Case daily{fmt::format("{} days", count), {}, Typed::dates, 86'400};
    for (std::size_t r = 0; r < count; ++r) daily.times.push_back(iso_date_after_jan_2(r));
    cases.push_back(std::move(daily));
  }
  cases.push_back({"three seconds on a date that reads either way",
                   {"02/01/2024 00:00:00", "02/01/2024 00:00:01", "02/01/2024 00:00:02"},
                   Typed::nothing,
                   1,
                   "every date of 'Date' reads either way; read day first"});
  cases.push_back({"three seconds on a date written year first",
                   {"2024-01-02 00:00:00", "2024-01-02 00:00:01", "2024-01-02 00:00:02"},
                   Typed::nothing,
                   1});
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> rows;
    for (const auto& time : c.times) rows.push_back({time, "A"});
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped =
            dump(write_table(folder.path(), {"Date", "Site"}, rows, format, c.typed), lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, jan_2_2024);
        EXPECT_THAT(axis.seconds, ::testing::Pointwise(::testing::DoubleNear(1e-6),
                                                       steps_of(c.times.size(), c.step)));
        EXPECT_THAT(column_of(dumped.text, "V"),
                    ::testing::Optional(::testing::SizeIs(c.times.size())));
        EXPECT_EQ(column_of(dumped.text, "Site"), std::nullopt);
        EXPECT_THAT(dumped.messages, ::testing::HasSubstr(c.told));
        if (c.told.empty()) {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("either way")));
        }
      }
  }
}

// A time axis that stands still over many rows or goes back is told with the count and the first
// row, by every loader on both paths; one that rises is not.
TEST_F(TimeAxis, EveryLoaderTellsATimeThatStandsStillOrGoesBack) {
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> times;
    std::string told;  // after the file's name; empty: nothing is told of the time axis
  };
  const Case cases[] = {
      {"dates without their time of day",
       "Date",
       {"2024-01-02", "2024-01-02", "2024-01-02", "2024-01-02", "2024-01-03", "2024-01-03"},
       "4 rows have the time of the row before them, up to 4 rows at one time, the first "
       "at data row 2 (2024-01-02 00:00:00)"},
      {"months that go back",
       "Time",
       {"2024-02-01 00:00:00", "2024-02-01 00:30:00", "2024-01-01 00:00:00", "2024-01-01 00:30:00"},
       "the time goes back at 1 row(s), the first at data row 3 (2024-01-01 00:00:00 after "
       "2024-02-01 00:30:00)"},
      {"years as numbers",
       "Year",
       {"2024", "2024", "2024", "2025"},
       "2 rows have the time of the row before them, up to 3 rows at one time, the first "
       "at data row 2 (2024.0)"},
      {"two rows at one time",
       "Time",
       {"2024-01-02 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:30:00"},
       ""},
      {"a rising time", "Time", {"2024-01-02 00:00:00", "2024-01-02 00:30:00"}, ""},
      // Every time written twice, as two meters interleaved write it, is told; a few pairs
      // among many rows are not.
      {"every time written twice",
       "Time",
       {"2024-01-02 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:30:00", "2024-01-02 00:30:00",
        "2024-01-02 01:00:00", "2024-01-02 01:00:00", "2024-01-02 01:30:00", "2024-01-02 01:30:00",
        "2024-01-02 02:00:00", "2024-01-02 02:00:00"},
       "5 of 10 rows have the time of the row before them, two rows at one time, the first at "
       "data row 2 (2024-01-02 00:00:00): two series may be interleaved in these columns"},
      {"a few times written twice",
       "Time",
       {"2024-01-02 00:00:00", "2024-01-02 00:00:00", "2024-01-02 00:30:00", "2024-01-02 01:00:00",
        "2024-01-02 01:00:00", "2024-01-02 01:30:00", "2024-01-02 02:00:00", "2024-01-02 02:30:00",
        "2024-01-02 03:00:00", "2024-01-02 03:30:00"},
       ""},
      // Past the rows an open on demand looks at: told when the whole column is read.
      {"a time that goes back past the first rows", "Time",
       [] {
         std::vector<std::string> times = minutes_with(300, {});
         const std::vector<std::string> again = minutes_with(50, {});
         std::copy(again.begin(), again.end(), times.begin() + 250);
         return times;
       }(),
       "the time goes back at 1 row(s), the first at data row 251 (2024-01-02 00:00:00 after "
       "2024-01-02 04:09:00)"},
      {"years as numbers past the first rows", "Year",
       [] {
         std::vector<std::string> years;
         for (int r = 0; r < 300; ++r) years.push_back(std::to_string(2000 + r / 3));
         return years;
       }(),
       "200 rows have the time of the row before them, up to 3 rows at one time, the first at "
       "data row 2 (2000.0)"},
      // In the rows an open on demand looks at and past them: the whole column's count.
      {"every third row at the time of the row before it", "Time",
       [] {
         std::vector<std::string> times = minutes_with(300, {});
         for (std::size_t r = 2; r < times.size(); r += 3) times[r] = times[r - 1];
         return times;
       }(),
       "100 of 300 rows have the time of the row before them, two rows at one time, the first "
       "at data row 3 (2024-01-02 00:01:00): two series may be interleaved in these columns"},
  };
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped =
            dump(write_table(folder.path(), {c.name}, one_column(c.times), format), lazy);
        ASSERT_THAT(dumped.text, ::testing::StartsWith("dataset")) << dumped.messages;
        const std::string told_as = std::string("meter") + std::string(extension_of(format));
        if (c.told.empty()) {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("row before")));
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("goes back")));
        } else {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told_as + ": " + c.told));
          // Once, of the whole column, whatever reads the rows.
          EXPECT_EQ(occurrences(dumped.messages, told_as + ": "), 1u) << dumped.messages;
        }
      }
}

// An inverter portal's export of the October night whose hour from 02:00 repeats, as the clocks
// go back: told on both paths as a plain CSV file of the same stamps is told.
TEST_F(TimeAxis, AnInverterPortalExportThatGoesBackIsToldAsAPlainTableIs) {
  std::string portal =
      "sep=;\n\"Version\";\"4\"\n\"System name\";\"My PV system\"\n\"System ID\";"
      "\"12345678\"\n\"\"\n\"Time period\";\"PV system power [W]\"\n";
  std::string plain = "Time,P\n";
  int row = 0;
  for (const int hour : {1, 2, 2, 3})
    for (int minute = 0; minute < 60; minute += 15, ++row) {
      portal += fmt::format("\"10/27/2024 {}.{:02} AM\";\"{}\"\n", hour, minute, row);
      plain += fmt::format("2024-10-27 {:02}:{:02}:00,{}\n", hour, minute, row);
    }
  const std::string told =
      "the time goes back at 1 row(s), the first at data row 9 (2024-10-27 02:00:00 after "
      "2024-10-27 02:45:00)";
  for (const auto& [name, text] : {std::pair{"portal.csv", portal}, std::pair{"plain.csv", plain}})
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", name, lazy ? "on demand" : "eager"));
      const auto path = folder.path() / name;
      std::ofstream(path, std::ios::binary) << text;
      test::keep_fixture_copy(path);
      const Dump dumped = dump(path, lazy);
      ASSERT_THAT(dumped.text, ::testing::StartsWith("dataset")) << dumped.messages;
      EXPECT_THAT(dumped.messages, ::testing::HasSubstr(std::string(name) + ": " + told));
    }
}

// A typical year, each month taken from a year of its own, reads as the year of its first month
// and is told, from calendar columns, a date column or a date beside a time of day, by every
// loader on both paths; a file that runs over several years in order stays as it is.
TEST_F(TimeAxis, EveryLoaderReadsATypicalYearAsOneYear) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
    double start;                 // Unix seconds of the first stamp
    std::vector<double> seconds;  // of each stamp from the first
    bool typical = true;
  };
  constexpr double jan_1_2005 = 1'104'537'600;
  // January from 2005, February from 1998, March from 2011, each to its last hour; an hour that
  // ends at midnight on the first of a month is the last of the month before.
  const std::vector<double> hour_ending{0, 31 * day - hour, 31 * day, 59 * day - hour, 59 * day};
  const Case cases[] = {
      {"calendar columns",
       {"Year", "Month", "Day", "Hour", "Minute"},
       {{"2005", "1", "1", "1", "0"},
        {"2005", "1", "31", "24", "0"},
        {"1998", "2", "1", "1", "0"},
        {"1998", "2", "28", "24", "0"},
        {"2011", "3", "1", "1", "0"}},
       jan_1_2005 + hour,
       hour_ending},
      {"a date beside an hour ending 01:00 to 24:00",
       {"Date", "Time"},
       {{"01/01/2005", "01:00"},
        {"01/31/2005", "24:00"},
        {"02/01/1998", "01:00"},
        {"02/28/1998", "24:00"},
        {"03/01/2011", "01:00"}},
       jan_1_2005 + hour,
       hour_ending},
      {"a date-time column",
       {"Time"},
       {{"2005-01-01 00:00"},
        {"2005-01-31 23:00"},
        {"1998-02-01 00:00"},
        {"1998-02-28 23:00"},
        {"2011-03-01 00:00"},
        {"2011-03-01 01:00"}},
       jan_1_2005,
       {0, 31 * day - hour, 31 * day, 59 * day - hour, 59 * day, 59 * day + hour}},
      {"two years in order, across the year's end",
       {"Time"},
       {{"2023-12-31 23:00"}, {"2024-01-01 00:00"}, {"2024-12-31 23:00"}, {"2025-01-01 00:00"}},
       1'704'063'600,
       {0, hour, 366 * day, 366 * day + hour},
       false},
      {"months of years apart, in order",
       {"Time"},
       {{"1998-01-15 00:00"}, {"2005-02-15 00:00"}},
       884'822'400,
       {0, 2588 * day},
       false},
  };
  const std::string told =
      "its rows are a typical year, its months taken from the years 1998 to "
      "2011, and were read as the year 2005";
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::parquet, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped = dump(write_table(folder.path(), c.names, c.rows, format), lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, c.start);
        EXPECT_THAT(axis.seconds, ::testing::Pointwise(::testing::DoubleNear(1e-6), c.seconds));
        const std::string told_as = std::string("meter") + std::string(extension_of(format));
        if (c.typical) {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told_as + ": " + told));
        } else {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("typical year")));
        }
        // Once, whatever reads the rows.
        EXPECT_EQ(occurrences(dumped.messages, "typical year"), c.typical ? 1u : 0u);
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("goes back")));
      }
}

// Times of day that are not joined to dates are read alike by every loader on both paths: a
// column of times of day a column away from the dates, or before them, is a channel of seconds
// of the day, as a Parquet TIME is; with no dates nor other data at all, it is left out, told in
// the same words; one of durations, beside the dates or not, is read as seconds, told. A
// workbook's dates are date cells: text dates beside a text column make no row of data for it,
// as yet.
TEST_F(TimeAxis, EveryLoaderTellsTimesOfDayItDoesNotJoinToDates) {
  struct Case {
    std::string what;
    std::vector<std::string> names;  // then V
    std::vector<std::vector<std::string>> rows;
    std::vector<double> seconds;  // of the dates alone; none: no column is left for data
    std::string told;  // after the file's name, or after the refusal's reason; empty: nothing
    std::string left_out = {};  // the column every loader leaves out, where one does
    // The column every loader reads as seconds, and its seconds.
    std::string in_seconds = {};
    std::vector<double> seconds_read = {};
    bool typed_times = false;  // the times of day stored as times in Parquet and a workbook
  };
  const std::vector<double> two_dates{0, 0, 0, day, day, day};
  const auto on_two_dates =
      [](const std::function<std::vector<std::string>(std::string, int)>& row) {
        std::vector<std::vector<std::string>> rows;
        for (const char* const date : {"2024-01-02", "2024-01-03"})
          for (const int quarter : {0, 15, 30}) rows.push_back(row(date, quarter));
        return rows;
      };
  std::vector<Case> cases;
  const std::string unjoined =
      "column(s) 'Time' of times of day left out: a time of day is joined to a date only in the "
      "column right after a column of dates";
  const std::vector<double> quarters{0, 900, 1800, 0, 900, 1800};
  // Kept as a channel, said once, with why.
  const std::string kept =
      "column(s) 'Time' of times of day kept as seconds of the day, not joined to the dates: a "
      "time of day is joined to a date only in the column right after a column of dates";
  cases.push_back({"times of day a column away from the dates",
                   {"Date", "P", "Time"},
                   on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                     return {std::move(date), "5", fmt::format("00:{:02}:00", quarter)};
                   }),
                   two_dates,
                   kept,
                   {},
                   "Time",
                   quarters});
  cases.push_back({"durations as text a column away from the dates",
                   {"Date", "P", "Dur"},
                   on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                     return {std::move(date), "5", fmt::format("{}:30:00", 24 + quarter)};
                   }),
                   two_dates,
                   "column(s) 'Dur' of durations read as seconds",
                   {},
                   "Dur",
                   {88'200, 142'200, 196'200, 88'200, 142'200, 196'200}});
  // An outage log: a duration past 24 h, or a name that says duration, is no time of day.
  cases.push_back({"durations beside the dates, one past 24 h",
                   {"Date", "Outage"},
                   on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                     return {std::move(date), fmt::format("{}:37:00", quarter == 30 ? 28 : 0)};
                   }),
                   two_dates,
                   "column(s) 'Outage' of durations read as seconds",
                   {},
                   "Outage",
                   {2220, 2220, 103'020, 2220, 2220, 103'020}});
  // The name's words say durations; letters inside a word do not.
  for (const std::string name : {"Duration", "call_dur", "Elapsed", "ElapsedTime", "Dauer",
                                 "Dur\xc3\xa9"
                                 "e"})
    cases.push_back({"durations beside the dates under a name that says so, under 24 h: " + name,
                     {"Date", name},
                     on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                       return {std::move(date), fmt::format("0:{:02}:00", quarter)};
                     }),
                     two_dates,
                     "column(s) '" + name + "' of durations read as seconds",
                     {},
                     name,
                     quarters});
  for (const std::string name : {"Procedure Time", "Durchgangszeit"})
    cases.push_back({"times of day beside the dates under a name with 'dur' in a word: " + name,
                     {"Date", name},
                     on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                       return {std::move(date), fmt::format("0:{:02}:00", quarter)};
                     }),
                     {0, 900, 1800, day, day + 900, day + 1800},
                     "the dates of 'Date' and the times of day of '" + name +
                         "' beside them were read together as the time"});
  for (const bool typed : {false, true}) {
    const std::string stored = typed ? ", stored as times" : "";
    cases.push_back({"times of day without dates" + stored,
                     {"Time"},
                     {{"00:00:00"}, {"00:15:00"}, {"00:30:00"}},
                     {},
                     "No valid data columns found; " + unjoined,
                     "Time",
                     {},
                     {},
                     typed});
    // Before the dates rather than after them: not joined, a channel as a column away from them,
    // told alike.
    cases.push_back({"times of day before the dates" + stored,
                     {"Time", "Date"},
                     on_two_dates([](std::string date, int quarter) -> std::vector<std::string> {
                       return {fmt::format("00:{:02}:00", quarter), std::move(date)};
                     }),
                     two_dates,
                     kept,
                     {},
                     "Time",
                     quarters,
                     typed});
  }
  for (const Case& c : cases)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        // A workbook's dates are date cells.
        const bool dates_in_a_workbook =
            format == Format::excel && c.names.size() > 1 &&
            (c.names[0] == "Date" || (c.names[0] == "Time" && c.names[1] == "Date"));
        const Typed typed = format == Format::csv ? Typed::nothing
                            : c.typed_times       ? dates_in_a_workbook ? Typed::both : Typed::times
                            : dates_in_a_workbook ? Typed::dates
                                                  : Typed::nothing;
        const Dump dumped = dump(write_table(folder.path(), c.names, c.rows, format, typed), lazy);
        if (!c.left_out.empty()) {
          EXPECT_THAT(dumped.messages,
                      ::testing::Not(::testing::HasSubstr("to numeric: " + c.left_out)));
          EXPECT_EQ(column_of(dumped.text, c.left_out), std::nullopt);
        }
        if (c.seconds.empty()) {
          EXPECT_THAT(dumped.text, ::testing::Not(::testing::StartsWith("dataset")));
          // In a refusal's toast; a workbook's among its sheets not loaded.
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(c.told));
          continue;
        }
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, jan_2_2024);
        EXPECT_THAT(axis.seconds, ::testing::Pointwise(::testing::DoubleNear(1e-6), c.seconds));
        EXPECT_THAT(column_of(dumped.text, "V"), ::testing::Optional(::testing::SizeIs(6)));
        if (c.told.empty()) {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("column(s)")));
        } else {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(fmt::format(
                                           "meter{}: {}", extension_of(format), c.told)));
        }
        if (!c.in_seconds.empty()) {
          EXPECT_THAT(column_of(dumped.text, c.in_seconds),
                      ::testing::Optional(
                          ::testing::Pointwise(::testing::DoubleNear(1e-6), c.seconds_read)))
              << dumped.text;
          EXPECT_THAT(dumped.text,
                      ::testing::HasSubstr("column\t" + c.in_seconds + "\tFloat64\t6\n"));
        }
      }
}

// Lines above the names, where the format has them: a title line as wide as the table, or
// more title lines than the table's first rows, are passed over and told by CSV on both paths;
// a workbook passes over the title, and refuses a sheet whose names lie below the rows it looks
// at, saying so.
TEST_F(TimeAxis, EveryLoaderPassesOverTitleLinesAboveTheNames) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> above;
    std::string told;  // by CSV, after the file's name
    bool read_from_a_workbook = false;
  };
  std::vector<std::vector<std::string>> notes;
  for (int line = 1; line <= 400; ++line) notes.push_back({fmt::format("note {}", line)});
  // Lines of words and blanks up to near the end of the 64 KiB the start of a file is looked at
  // by, as a lined-up text table would hold.
  std::vector<std::vector<std::string>> long_notes;
  for (int line = 1; line <= 2100; ++line)
    long_notes.push_back({fmt::format("note of a report {:04}", line)});
  const Case cases[] = {
      {"a title line as wide as the table",
       {{"Feeder report", "Site A", "March 2024"}},
       "line 1 above the table was passed over",
       true},
      {"40 lines of notes",
       {notes.begin(), notes.begin() + 40},
       "lines 1 to 40 above the table were passed over"},
      {"199 lines of notes",
       {notes.begin(), notes.begin() + 199},
       "lines 1 to 199 above the table were passed over"},
      {"250 lines of notes",
       {notes.begin(), notes.begin() + 250},
       "lines 1 to 250 above the table were passed over"},
      {"400 lines of notes", notes, "lines 1 to 400 above the table were passed over"},
      {"2100 lines of notes of words and blanks", long_notes,
       "lines 1 to 2100 above the table were passed over"},
      {"title lines as wide as the table",
       {{"Meter", "ABC-1", "Main feeder"},
        {"Site", "North", "Substation 4"},
        {"Owner", "Grid Co", "Region 2"},
        {"Period", "March", "Week 1"},
        {"Units", "SI", "metric"}},
       "lines 1 to 5 above the table were passed over",
       true},
      {"a title line of words and numbers",
       {{"Report", "2024", "3"}},
       "line 1 above the table was passed over",
       true},
  };
  const std::vector<std::vector<std::string>> rows{
      {"2024-03-01", "00:00:00"}, {"2024-03-01", "00:15:00"}, {"2024-03-01", "00:30:00"}};
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::excel})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped = dump(
            write_table(folder.path(), {"Date", "Time"}, rows, format, Typed::nothing, c.above),
            lazy);
        if (format == Format::excel && !c.read_from_a_workbook) {
          EXPECT_EQ(dumped.text + dumped.messages,
                    "cannot load: No valid data sheets found in Excel file: 'S' (no data row in "
                    "its first 30 rows)\n");
          continue;
        }
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text << dumped.messages;
        EXPECT_DOUBLE_EQ(*axis.start, 1'709'251'200);
        EXPECT_THAT(axis.seconds, ::testing::ElementsAre(0, 900, 1800));
        EXPECT_THAT(dumped.text, ::testing::HasSubstr("column\tV\tFloat32\t3\n"));
        if (format == Format::csv)
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr("meter.csv: " + c.told));
      }
}

// A text stamp of the Unix seconds `seconds`, YYYY-MM-DD HH:MM:SS.
std::string stamp_text(std::int64_t seconds) {
  const std::chrono::sys_seconds at{std::chrono::seconds{seconds}};
  const auto days = std::chrono::floor<std::chrono::days>(at);
  const std::chrono::year_month_day date{days};
  const std::chrono::hh_mm_ss clock{at - days};
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

// Seconds written H:MM:SS with any number of hours, tenths where they have them.
std::string hours_text(double seconds) {
  const auto whole = static_cast<std::int64_t>(seconds);
  const double fraction = seconds - static_cast<double>(whole);
  std::string text = fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
  if (fraction > 0) text += fmt::format(".{}", std::llround(fraction * 10));
  return text;
}

// A text column's kind comes from every cell of it, wherever the cell stands: an elapsed time
// that passes 24:00 after the first rows is read as durations, every value of it; a lone value
// past 25:00 among times of day is a bad cell, left blank and named; cells from 24:00:00 to
// 24:59:59 are a clock's end of day, read and told; durations below empty first
// rows are read as durations. Each loader on both paths, the first cell that decides at data
// rows about the first rows' edge and far past it.
TEST_F(TimeAxis, EveryLoaderLetsTheWholeColumnDecideTextTimesKind) {
  enum class Cells { elapsed, clocks_with_a_typo, clocks_ending_at_24, durations_below_empty_rows };
  struct Case {
    std::string what;
    std::string name;
    Cells cells;
    std::string odd_cell = {};  // at data row `edge`, among the clocks
    double odd_value = NAN;
  };
  const std::vector<Case> cases{
      {"an elapsed time passing 24:00", "Total Time", Cells::elapsed},
      {"times of day with one value past 24:00", "Clock", Cells::clocks_with_a_typo, "25:10:00"},
      {"a clock ending its days at 24:00:00", "Clock", Cells::clocks_ending_at_24, "24:00:00", day},
      {"a clock ending its days up to 24:59:59", "Clock", Cells::clocks_ending_at_24, "24:59:59",
       day + hour - 1},
      {"durations below empty rows", "Outage", Cells::durations_below_empty_rows}};
  for (const Case& c : cases)
    for (const std::size_t edge : {199, 200, 201, 289, 2000, 100'000})
      for (const Format format :
           {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel}) {
        // A workbook of 100,000 rows costs more than it shows.
        if (edge == 100'000 && format == Format::excel) continue;
        // The value at data row `edge` (from 1) is the first past 24:00, or the first at all.
        const std::size_t rows_count = edge + 50;
        const double step = edge > 8000 ? 0.5 : 10;
        std::vector<std::vector<std::string>> rows;
        std::vector<double> expected;
        for (std::size_t r = 0; r < rows_count; ++r) {
          const double offset = (static_cast<double>(r) - static_cast<double>(edge - 1)) * step;
          double value = day + 5 + offset;
          std::string cell;
          switch (c.cells) {
            case Cells::elapsed:
              cell = hours_text(value);
              break;
            case Cells::clocks_with_a_typo:
            case Cells::clocks_ending_at_24:
              value = std::fmod(8 * hour + static_cast<double>(r) * step, day);
              cell = r + 1 == edge ? c.odd_cell : hours_text(value);
              if (r + 1 == edge) value = c.odd_value;
              break;
            case Cells::durations_below_empty_rows:
              value = r + 1 < edge ? NAN : day + 5 + static_cast<double>(r - (edge - 1)) * step;
              cell = std::isnan(value) ? "" : hours_text(value);
              break;
          }
          rows.push_back(
              {stamp_text(static_cast<std::int64_t>(jan_2_2024) + std::int64_t(r)), cell});
          expected.push_back(value);
        }
        const std::filesystem::path path =
            write_table(folder.path(), {"Time", c.name}, rows, format);
        const std::string told =
            c.cells == Cells::clocks_with_a_typo
                ? fmt::format(
                      "1 cell(s) of '{}' that hold no time of day left blank, the "
                      "first '25:10:00' at data row {}",
                      c.name, edge)
            : c.cells == Cells::clocks_ending_at_24
                ? fmt::format(
                      "1 cell(s) of '{}' from 24:00:00 to 24:59:59, a clock that ends its days "
                      "at 24:00, read as seconds of the day they end, the first '{}' at data row "
                      "{}",
                      c.name, c.odd_cell, edge)
                : fmt::format("column(s) '{}' of durations read as seconds", c.name);
        Dump eager;
        for (const bool lazy : {false, true}) {
          SCOPED_TRACE(
              path_trace(fmt::format("{}, first at data row {}", c.what, edge), format, lazy));
          warnings.clear();
          const Dump dumped = dump(path, lazy);
          const auto read = column_of(dumped.text, c.name);
          ASSERT_TRUE(read) << dumped.text.substr(0, 400) << dumped.messages;
          ASSERT_EQ(read->size(), expected.size());
          std::size_t wrong = 0;
          for (std::size_t r = 0; r < expected.size(); ++r)
            if (std::isnan(expected[r]) ? !std::isnan((*read)[r])
                                        : !(std::abs((*read)[r] - expected[r]) < 1e-6))
              ++wrong;
          EXPECT_EQ(wrong, 0u);
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told));
          if (!lazy)
            eager = dumped;
          else
            expect_rows_as_whole(dumped, eager);
        }
      }
}

// In a long column, an elapsed time that passes 24:00 early on is read as durations at once and
// a clock with a typo far down stays a clock, on both paths alike: every value read, the cells that
// hold none of the kind counted and named, the first read of some rows on demand already of the
// whole column's kind.
TEST_F(TimeAxis, ALongTextTimesColumnIsDecidedByEveryCell) {
  enum class Cells { elapsed, clocks };
  struct Case {
    std::string what;
    Cells cells;
    std::string odd_cell;  // at data row 4,500, where not empty
    std::vector<std::string> told;
  };
  const std::vector<Case> cases{
      {"an elapsed time passing 24:00 at row 289",
       Cells::elapsed,
       "",
       {"column(s) 'Total Time' of durations read as seconds"}},
      {"an elapsed time passing 24:00 at row 289 with a cell of text far down",
       Cells::elapsed,
       "n/a",
       {"column(s) 'Total Time' of durations read as seconds",
        "1 cell(s) of 'Total Time' that hold no duration left blank, the first 'n/a' at data row "
        "4500"}},
      {"a clock with a typo far down",
       Cells::clocks,
       "25:10:00",
       {"1 cell(s) of 'Total Time' that hold no time of day left blank, the first '25:10:00' at "
        "data row 4500"}},
  };
  constexpr std::size_t rows_count = 5000, odd_row = 4500, empty_row = 3000;
  constexpr double step = 5;
  for (const Case& c : cases)
    for (const Format format : {Format::csv, Format::parquet}) {
      std::vector<std::vector<std::string>> rows;
      std::vector<double> expected;
      for (std::size_t r = 0; r < rows_count; ++r) {
        // Data row 289 is the first past 24:00.
        double value = c.cells == Cells::elapsed
                           ? day + 5 + (static_cast<double>(r) - 288) * step
                           : std::fmod(8 * hour + static_cast<double>(r) * step, day);
        std::string cell = hours_text(value);
        if (r + 1 == odd_row && !c.odd_cell.empty()) {
          cell = c.odd_cell;
          value = NAN;
        } else if (r + 1 == empty_row) {
          cell.clear();
          value = NAN;
        }
        rows.push_back({stamp_text(static_cast<std::int64_t>(jan_2_2024) + std::int64_t(r)), cell});
        expected.push_back(value);
      }
      const std::filesystem::path path =
          write_table(folder.path(), {"Time", "Total Time"}, rows, format);
      Dump eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        expect_column(dumped, "Total Time", expected);
        for (const std::string& note : c.told) {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(note));
          EXPECT_EQ(occurrences(dumped.messages, note), 1u) << dumped.messages;
        }
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, eager);
      }
    }
}

// A column of times of day beside its dates is joined to them unless the whole column runs past
// a day as an elapsed time does: from 25:00 on in its first rows or far below them, in hours or
// as laps of minutes, it is a column of durations, every value read; a lone cell past 25:00
// among clocks is a row without a stamp. A CSV file, Parquet text (plain, and in a dictionary
// of small row groups) and a workbook of text cells on both paths.
TEST_F(TimeAxis, ATimeOfDayBesideDatesIsJoinedAsItsWholeColumnCallsFor) {
  enum class Cells { elapsed, laps, clocks, clocks_with_a_typo, clocks_with_two_typos };
  struct Case {
    std::string what;
    Cells cells;
    std::size_t edge;   // the data row (from 1) of the first cell past 25:00
    bool last = false;  // that row is the last
  };
  const std::vector<Case> cases{
      {"an elapsed time past 25:00 in the first rows", Cells::elapsed, 5},
      {"an elapsed time past 25:00 at the first rows' last", Cells::elapsed, 199},
      {"an elapsed time past 25:00 right after the first rows", Cells::elapsed, 200},
      {"an elapsed time past 25:00 after the first rows", Cells::elapsed, 201},
      {"an elapsed time past 25:00 a day of five-minute rows down", Cells::elapsed, 289},
      {"an elapsed time past 25:00 after many rows", Cells::elapsed, 301},
      {"an elapsed time past 25:00 far down", Cells::elapsed, 2000},
      {"an elapsed time past 25:00 very far down", Cells::elapsed, 100'000},
      {"an elapsed time past 25:00 in its last row alone", Cells::elapsed, 2000, true},
      {"laps of minutes past 25 after the first rows", Cells::laps, 301},
      {"clocks that never pass a day", Cells::clocks, 301},
      {"clocks with one cell past 25:00 after the first rows", Cells::clocks_with_a_typo, 301},
      {"clocks with two cells past 25:00 far apart", Cells::clocks_with_two_typos, 301}};
  for (const Case& c : cases)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel}) {
      // A workbook of 100,000 rows costs more than it shows.
      if (c.edge == 100'000 && format == Format::excel) continue;
      const std::size_t rows_count = c.edge + (c.last ? 0 : 50);
      const double step = (25 * hour) / static_cast<double>(c.edge - 1);
      std::vector<std::vector<std::string>> rows;
      std::vector<double> elapsed;
      for (std::size_t r = 0; r < rows_count; ++r) {
        const auto at = static_cast<std::int64_t>(jan_2_2024 + static_cast<double>(r) * 60);
        const std::string date = stamp_text(at - at % 86'400).substr(0, 10);
        const double clock = std::fmod(static_cast<double>(r) * 60, day);
        std::string cell;
        switch (c.cells) {
          case Cells::elapsed:
            elapsed.push_back(5 + std::round(static_cast<double>(r) * step));
            cell = hours_text(elapsed.back());
            break;
          case Cells::laps: {
            // Minutes and seconds, the 25th minute first reached at the edge.
            const auto lap = static_cast<int>(60 + static_cast<double>(r) * 1440 /
                                                       static_cast<double>(c.edge - 1));
            cell = fmt::format("{:02}:{:02}", lap / 60, lap % 60);
            break;
          }
          case Cells::clocks:
          case Cells::clocks_with_a_typo:
            cell = c.cells == Cells::clocks_with_a_typo && r + 1 == c.edge ? "25:10:00"
                                                                           : hours_text(clock);
            break;
          case Cells::clocks_with_two_typos:
            cell = r + 1 == c.edge       ? "25:10:00"
                   : r + 1 == rows_count ? "26:10:00"
                                         : hours_text(clock);
            break;
        }
        rows.push_back({date, cell});
      }
      const std::filesystem::path path = write_table(folder.path(), {"Date", "Run"}, rows, format);
      const bool durations = c.cells == Cells::elapsed || c.cells == Cells::laps ||
                             c.cells == Cells::clocks_with_two_typos;
      Dump eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        const auto run = column_of(dumped.text, "Run");
        if (durations) {
          ASSERT_TRUE(run) << dumped.text.substr(0, 400) << dumped.messages;
          ASSERT_EQ(run->size(), rows_count);
          EXPECT_EQ(std::count_if(run->begin(), run->end(), [](double v) { return std::isnan(v); }),
                    0);
          if (c.cells == Cells::elapsed)
            for (std::size_t r = 0; r < rows_count; ++r)
              if ((*run)[r] != elapsed[r]) {
                ADD_FAILURE() << "row " << r << ": " << (*run)[r] << " for " << elapsed[r];
                break;
              }
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr("column(s) 'Run' of durations read as seconds"));
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("read together")));
        } else {
          EXPECT_FALSE(run) << dumped.text.substr(0, 400);
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr("the dates of 'Date' and the times of day of 'Run' "
                                           "beside them were read together as the time"));
          if (c.cells == Cells::clocks_with_a_typo)
            EXPECT_THAT(dumped.messages,
                        ::testing::HasSubstr(
                            unread_note({1, c.edge, rows[c.edge - 1][0] + " 25:10:00"}, format)));
          else
            EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("no time stamp")));
        }
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, eager);
      }
    }
}

// A clock that ends its days at 24:00 writes the last row of each day 24:00:00, or up to
// 24:59:59, beside that day's date: joined as a clock, each such row in the first hour of the next
// day, and told (how many, the first), the first days' in the first rows and the later ones past
// them. Every loader on both paths, text clocks beside text dates; a clock of none tells nothing.
TEST_F(TimeAxis, AClocksEndOfDayBesideDatesIsJoinedAsTheNextDayAndTold) {
  struct Case {
    std::string what;
    std::string last;     // the time of day of each day's last row
    double last_seconds;  // its seconds from the midnight of the date beside it
    bool told;
  };
  const std::vector<Case> cases{
      {"24:00:00 ending each day", "24:00:00", day, true},
      {"24:59:59 ending each day", "24:59:59", day + hour - 1, true},
      {"a clock that starts each day at 00:30:00", "00:30:00", day + 1800, false}};
  // Four days of a row a quarter hour from 01:00 to 23:45, and the day's last row.
  constexpr int days = 4, quarters = 92, rows_a_day = quarters + 1;
  for (const Case& c : cases)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel, Format::xls}) {
      std::vector<std::vector<std::string>> rows;
      std::vector<double> expected;
      for (int d = 0; d < days; ++d) {
        const std::string date =
            stamp_text(static_cast<std::int64_t>(jan_2_2024 + d * day)).substr(0, 10);
        for (int q = 0; q <= quarters; ++q) {
          const bool last = q == quarters;
          const double of_day = last ? c.last_seconds : hour + q * 900;
          // The next day's date for the clock of none.
          rows.push_back({c.told || !last
                              ? date
                              : stamp_text(static_cast<std::int64_t>(jan_2_2024 + (d + 1) * day))
                                    .substr(0, 10),
                          last ? c.last : hours_text(of_day)});
          expected.push_back(d * day + of_day - hour);
        }
      }
      const std::filesystem::path path = write_table(folder.path(), {"Date", "Time"}, rows, format);
      const std::size_t first_row =
          rows_a_day + (format == Format::parquet || format == Format::parquet_dictionary ? 0 : 1);
      const std::string told = fmt::format(
          "{} row(s) whose time of day in 'Time' is from 24:00:00 to 24:59:59, a clock that ends "
          "its days at 24:00, read as the first hour of the next day, the first at {} {}: "
          "'2024-01-02 {}'",
          days, format == Format::csv ? "line" : "row", first_row, c.last);
      Dump eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        const Axis axis = axis_of(dumped.text);
        ASSERT_TRUE(axis.start) << dumped.text.substr(0, 400) << dumped.messages;
        EXPECT_EQ(*axis.start, jan_2_2024 + hour);
        EXPECT_EQ(axis.seconds, expected);
        EXPECT_THAT(dumped.messages,
                    ::testing::HasSubstr("the dates of 'Date' and the times of day of 'Time' "
                                         "beside them were read together as the time"));
        if (c.told)
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told));
        else
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("24:00")));
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("no time stamp")));
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, eager);
      }
    }
}

// A second column of date-times empty in the first rows is told by its first cells that hold
// something: a channel of seconds from the start, not numbers blanked. Every loader on both
// paths, the first date-time at data rows about the first rows' edge and far past it.
TEST_F(TimeAxis, ADateTimeColumnEmptyInTheFirstRowsIsReadAsDateTimes) {
  for (const std::size_t edge : {199, 200, 201, 289, 2000})
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel}) {
      std::vector<std::vector<std::string>> rows;
      std::vector<double> expected;
      for (std::size_t r = 0; r < edge + 50; ++r) {
        const auto at = static_cast<std::int64_t>(jan_2_2024) + static_cast<std::int64_t>(r);
        const bool filled = r + 1 >= edge;
        rows.push_back({stamp_text(at), std::to_string(r), filled ? stamp_text(at + 3600) : ""});
        expected.push_back(filled ? static_cast<double>(r) + hour : NAN);
      }
      const std::filesystem::path path =
          write_table(folder.path(), {"Time", "Count", "Ended"}, rows, format);
      Dump eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(fmt::format("first date-time at data row {}", edge), format, lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        expect_column(dumped, "Ended", expected);
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("blanked")));
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, eager);
      }
    }
}

// A column of date-times, and one of dates alone, keeps its kind past a cell that reads in no
// format, in its first rows or far below them: that cell is blank and told, counted once with
// its first text and data row, the same on both paths of every loader. A cell of blanks alone is
// a gap, untold.
TEST_F(TimeAxis, ADateTimeColumnKeepsItsKindPastACellInNoFormatAndTellsIt) {
  for (const std::optional<std::size_t> bad_row :
       {std::optional<std::size_t>{51}, std::optional<std::size_t>{251},
        std::optional<std::size_t>{2000}, std::optional<std::size_t>{}})
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel, Format::xls}) {
      const std::size_t rows_count = std::max<std::size_t>(bad_row.value_or(0), 250) + 50;
      // The test's .xls writer holds a workbook in one sector of its table of sectors.
      if (format == Format::xls && rows_count > 300) continue;
      std::vector<std::vector<std::string>> rows;
      std::vector<double> ended, days;
      for (std::size_t r = 0; r < rows_count; ++r) {
        const auto at = static_cast<std::int64_t>(jan_2_2024) + static_cast<std::int64_t>(r);
        const bool bad = r + 1 == bad_row;
        // A cell of blanks alone at data row 10 is a gap, not a cell in no format.
        const bool blanks = r + 1 == 10;
        rows.push_back({stamp_text(at), std::to_string(r),
                        bad      ? "garbage"
                        : blanks ? "   "
                                 : stamp_text(at + 3600),
                        bad ? "n/a" : stamp_text(at + 86'400).substr(0, 10)});
        ended.push_back(bad || blanks ? NAN : static_cast<double>(r) + hour);
        days.push_back(bad ? NAN : day);
      }
      const std::filesystem::path path =
          write_table(folder.path(), {"Time", "Count", "Ended", "Day"}, rows, format);
      Dump eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(
            bad_row ? fmt::format("a cell in no format at data row {}", *bad_row) : "none", format,
            lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        expect_column(dumped, "Ended", ended);
        expect_column(dumped, "Day", days);
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("blanked")));
        if (bad_row) {
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr(fmt::format(
                          "1 cell(s) of 'Ended' that hold no date and time left blank, the first "
                          "'garbage' at data row {}",
                          *bad_row)));
          EXPECT_THAT(dumped.messages,
                      ::testing::HasSubstr(fmt::format(
                          "1 cell(s) of 'Day' that hold no date left blank, the first 'n/a' at "
                          "data row {}",
                          *bad_row)));
          // Told once each, where the open and a read of every row both see the cells.
          std::size_t told = 0;
          for (std::size_t at = dumped.messages.find("that hold no"); at != std::string::npos;
               at = dumped.messages.find("that hold no", at + 1))
            ++told;
          EXPECT_EQ(told, 2u) << dumped.messages;
        } else {
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("that hold no")));
        }
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, eager);
      }
    }
}

// A column of date-times whose dates read either way follows a time read month first; beside
// any other time day first is the tie-break, told as the time column's is, also where the column
// is empty in the first rows. A date further down that reads only month first is read so, told,
// wherever it first comes, counted with the first of them named where there are any. Every
// loader, both paths alike.
TEST_F(TimeAxis, ADateTimeColumnReadingEitherWayTellsTheTieBreak) {
  const std::string tie_break =
      "every date of 'Ended' reads either way; read day first (%d/%m/%Y %H:%M:%S%.f)";
  const std::string later_month_first =
      "; a date further down that reads only month first is read so (%m/%d/%Y %H:%M:%S%.f)";
  const std::string read_day_first =
      "the dates of 'Ended' read either way were read day first (%d/%m/%Y %H:%M:%S%.f)";
  struct Case {
    std::string what;
    std::string time;  // the time of data row 1 ({:02} its day, 13 on)
    double start;
    bool day_first;      // the dates that read either way
    int empty_rows = 0;  // of 'Ended', from the first
    // Rows from the first whose dates read either way, the rest's month first alone (a day past
    // the 12th); 0: every row's.
    int either_way_rows = 0;
    int repeats = 1;  // rows in a run of one date of 'Ended'
  };
  const std::vector<Case> cases{
      {"beside ISO stamps", "2024-01-{:02} 00:00:00", jan_2_2024 + 11 * day, true},
      {"beside stamps read month first", "01/{:02}/2024 00:00:00", jan_2_2024 + 11 * day, false},
      {"empty in the first rows, beside ISO stamps", "2024-01-{:02} 00:00:00",
       jan_2_2024 + 11 * day, true, 250},
      {"empty in the first rows, beside stamps read month first", "01/{:02}/2024 00:00:00",
       jan_2_2024 + 11 * day, false, 250},
      // The first rows read (200) see a date that reads only month first: all read so.
      {"month first alone from row 199", "2024-01-{:02} 00:00:00", jan_2_2024 + 11 * day, false, 0,
       199},
      {"month first alone from row 200", "2024-01-{:02} 00:00:00", jan_2_2024 + 11 * day, true, 0,
       200},
      {"month first alone from row 201", "2024-01-{:02} 00:00:00", jan_2_2024 + 11 * day, true, 0,
       201},
      {"month first alone from row 2,000", "2024-01-{:02} 00:00:00", jan_2_2024 + 11 * day, true, 0,
       2000},
      {"month first alone from row 201, beside stamps read month first", "01/{:02}/2024 00:00:00",
       jan_2_2024 + 11 * day, false, 0, 201},
      {"month first alone from row 200, each date in two rows", "2024-01-{:02} 00:00:00",
       jan_2_2024 + 11 * day, true, 0, 200, 2},
  };
  const auto day_of_2024 = [](int month, int day_of_month) {
    return std::chrono::sys_days{std::chrono::year{2024} / month / day_of_month}
        .time_since_epoch()
        .count();
  };
  for (const Case& c : cases)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel}) {
      std::vector<std::vector<std::string>> rows;
      std::vector<double> expected;
      const int row_count = std::max(300, c.either_way_rows + 100);
      for (int r = 0; r < row_count; ++r) {
        const bool empty = r < c.empty_rows;
        const bool either_way = c.either_way_rows == 0 || r < c.either_way_rows;
        const int cell = r / c.repeats;
        const int first = 1 + cell % 12, second = either_way ? 1 + (cell + 3) % 12 : 13 + cell % 15;
        rows.push_back({fmt::format(fmt::runtime(c.time), 13 + r % 10), std::to_string(r),
                        empty ? "" : fmt::format("{:02}/{:02}/2024 10:00:00", first, second)});
        const auto date =
            c.day_first && either_way ? day_of_2024(second, first) : day_of_2024(first, second);
        expected.push_back(empty ? NAN : static_cast<double>(date) * day + 10 * hour - c.start);
      }
      const std::filesystem::path path =
          write_table(folder.path(), {"Time", "Count", "Ended"}, rows, format);
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        warnings.clear();
        const Dump dumped = dump(path, lazy);
        expect_column(dumped, "Ended", expected);
        if (c.day_first && c.either_way_rows == 0) {
          EXPECT_THAT(dumped.messages, ::testing::AllOf(::testing::HasSubstr(tie_break),
                                                        ::testing::HasSubstr(later_month_first)));
        } else if (c.day_first) {
          // The first of the rows past those that read either way, data row either_way_rows + 1.
          const int first = c.either_way_rows, cell = first / c.repeats;
          const std::string counted = fmt::format(
              "; {} date(s) further down that read only month first were read so "
              "(%m/%d/%Y %H:%M:%S%.f), the first '{:02}/{:02}/2024 10:00:00' at data row {}",
              row_count - first, 1 + cell % 12, 13 + cell % 15, first + 1);
          EXPECT_THAT(
              dumped.messages,
              ::testing::AllOf(::testing::HasSubstr(read_day_first), ::testing::HasSubstr(counted),
                               ::testing::Not(::testing::HasSubstr("every date of 'Ended'"))));
        } else
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("reads either way")));
      }
    }
}

// The elapsed times of three battery testers' exports, which pass 24:00 well after their first
// rows: every value read, on both paths. Read where the exports are at hand.
TEST_F(TimeAxis, BatteryTestersElapsedTimesAreReadPastADay) {
  struct Case {
    std::string file, table, column;
    std::size_t rows;
    double last, largest;
  };
  const std::vector<Case> cases{
      {"neware_uio.csv", "neware_uio", "Cumulative Time", 9065, 518'538, 518'538},
      {"neware_regular_export_ife.csv", "neware_regular_export_ife", "Total Time", 9295, 100'543,
       100'543},
      {"neware_bts_custom_data_003.xls", "neware_bts_custom_data_003_Detail_14_1_3",
       "Relative Time(h_min_s.ms)", 2943, 2674, 88'022},
  };
  std::size_t read = 0;
  for (const Case& c : cases) {
    const auto path = trazzo::test::real_file(c.file);
    if (!path) continue;
    ++read;
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(path_trace(c.file, Format::csv, lazy));
      const Dump dumped = dump(*path, lazy);
      const std::size_t at = dumped.text.find("dataset\t" + c.table + "\t");
      ASSERT_NE(at, std::string::npos) << dumped.messages;
      const auto values = column_of(dumped.text.substr(at), c.column);
      ASSERT_TRUE(values);
      ASSERT_EQ(values->size(), c.rows);
      EXPECT_EQ(
          std::count_if(values->begin(), values->end(), [](double v) { return std::isnan(v); }), 0);
      EXPECT_EQ(values->back(), c.last);
      EXPECT_EQ(*std::max_element(values->begin(), values->end()), c.largest);
    }
  }
  if (read == 0) GTEST_SKIP() << "the testers' exports are not at hand";
}

// Two exports of a log appended, day first then month first, hourly from 1 January 2024 01:00,
// on every loader and both paths alike: each part read in its own order, every row right, told
// with where the later part starts (after the stamps at the change that read alike in both
// orders), also where the first part's dates all read either way.
TEST_F(TimeAxis, EveryLoaderReadsTwoOrdersAppendedInTheOrderOfTheWholeColumn) {
  constexpr int rows_in_all = 3000;
  for (const int day_first_rows : {30, 200, 289, 1500, 2000}) {
    std::vector<std::vector<std::string>> rows;
    for (int r = 1; r <= rows_in_all; ++r) {
      const std::chrono::sys_seconds at{std::chrono::seconds(static_cast<std::int64_t>(jan_1_2024) +
                                                             r * static_cast<std::int64_t>(hour))};
      const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(at)};
      const int month = static_cast<int>(static_cast<unsigned>(date.month()));
      const int day_of_month = static_cast<int>(static_cast<unsigned>(date.day()));
      const bool written_day_first = r <= day_first_rows;
      rows.push_back(
          {fmt::format("{:02}/{:02}/2024 {:02}:00", written_day_first ? day_of_month : month,
                       written_day_first ? month : day_of_month, r % 24)});
    }
    // An .xls fixture of this size is more than its writer holds: the workbooks' reading is
    // the .xlsx one's.
    // The first data row of the later part whose stamp reads otherwise in the other order.
    std::size_t later_part_from = day_first_rows + 1;
    while (rows[later_part_from - 1].front().substr(0, 2) ==
           rows[later_part_from - 1].front().substr(3, 2))
      ++later_part_from;
    const std::string told = fmt::format(
        "the dates of 'Time' were read in two orders: day first (%d/%m/%Y %H:%M) up to data row "
        "{} and month first (%m/%d/%Y %H:%M) from data row {}",
        later_part_from - 1, later_part_from);
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel}) {
      const std::filesystem::path path = write_table(folder.path(), {"Time"}, rows, format);
      std::optional<Dump> eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(fmt::format("{} rows day first", day_first_rows), format, lazy));
        const Dump dumped = dump(path, lazy);
        EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told));
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("reads either way")));
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("no time stamp")));
        EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("goes back")));
        const Axis axis = axis_of(dumped.text);
        ASSERT_EQ(axis.start, jan_1_2024 + hour) << dumped.messages;
        ASSERT_EQ(axis.seconds.size(), static_cast<std::size_t>(rows_in_all));
        // Each row in its written order.
        for (std::size_t i = 0; i < axis.seconds.size(); ++i)
          ASSERT_NEAR(axis.seconds[i], static_cast<double>(i) * hour, 1e-3) << "data row " << i + 1;
        if (!lazy)
          eager = dumped;
        else
          expect_rows_as_whole(dumped, *eager);
      }
    }
  }
}

// Two exports of a log appended in the two date orders, the second short or long: a first part
// at 10 s steps from 31 December 2023 23:59:50 whose first stamp alone reads in its own order
// only, then a second part from 20 January 2024 in the other order, which reads in that order
// only. Every loader reads each part in its own order, its dates that read either way too,
// however short the second part, told once with where the second part starts. Both paths
// alike, also beside a cell in no format among the first rows.
TEST_F(TimeAxis, TwoOrdersAppendedAreWeighedOverEveryStamp) {
  struct Case {
    std::string what;
    bool day_first_part_first;  // the first part's dates are written day first
    std::size_t rows, later_rows;
    bool cell_in_no_format = false;  // at data row 6
    // The first part's first rows read in its order alone (from 20 January, the later part from
    // 13 March): no stamp before the later part reads either way.
    bool first_rows_in_one_order = false;
  };
  constexpr std::size_t many = 100'000;
  std::vector<Case> cases;
  for (const bool day_first : {true, false})
    for (const std::size_t later :
         {std::size_t{1}, std::size_t{10}, std::size_t{100}, many / 64, many / 2})
      cases.push_back(
          {fmt::format("{} then {} rows {} of {}", day_first ? "day first" : "month first", later,
                       day_first ? "month first" : "day first", many),
           day_first, many, later});
  for (const bool day_first : {true, false})
    cases.push_back({fmt::format("{} then 10 rows in the other order, a cell in no format",
                                 day_first ? "day first" : "month first"),
                     day_first, many, 10, true});
  for (const bool day_first : {true, false})
    for (const std::size_t later : {std::size_t{10}, many / 2})
      cases.push_back({fmt::format("{} alone from the first row then {} rows {}",
                                   day_first ? "day first" : "month first", later,
                                   day_first ? "month first" : "day first"),
                       day_first, many, later, false, true});
  const auto stamp_at = [](std::int64_t at, bool day_first) {
    const std::chrono::sys_seconds instant{std::chrono::seconds(at)};
    const auto days = std::chrono::floor<std::chrono::days>(instant);
    const std::chrono::year_month_day date{days};
    const std::chrono::hh_mm_ss clock{instant - days};
    const unsigned month = static_cast<unsigned>(date.month()),
                   of_month = static_cast<unsigned>(date.day());
    return fmt::format("{:02}/{:02}/{} {:02}:{:02}:{:02}", day_first ? of_month : month,
                       day_first ? month : of_month, static_cast<int>(date.year()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  };
  // The instant `text` reads as with its first number the day (else the month), none where it
  // reads no date so.
  const auto read_as = [](const std::string& text, bool day_first) -> std::optional<double> {
    if (text.size() != 19) return std::nullopt;
    const int first = std::stoi(text.substr(0, 2)), second = std::stoi(text.substr(3, 2));
    const int month = day_first ? second : first, of_month = day_first ? first : second;
    const std::chrono::year_month_day date{std::chrono::year{std::stoi(text.substr(6, 4))},
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(of_month))};
    if (!date.ok()) return std::nullopt;
    return static_cast<double>(std::chrono::sys_days{date}.time_since_epoch().count()) * day +
           std::stoi(text.substr(11, 2)) * hour + std::stoi(text.substr(14, 2)) * 60 +
           std::stoi(text.substr(17, 2));
  };
  for (const Case& base : cases)
    for (const Format format :
         {Format::csv, Format::parquet, Format::parquet_dictionary, Format::excel, Format::xls}) {
      Case c = base;
      const std::int64_t first_at =
          static_cast<std::int64_t>(jan_1_2024 + (c.first_rows_in_one_order ? 19 * day : 0)) - 10;
      const std::int64_t later_at =
          static_cast<std::int64_t>(jan_1_2024 + (c.first_rows_in_one_order ? 72 : 19) * day);
      // The test's .xls writer holds a small workbook only: its parts are scaled to 300 rows.
      if (format == Format::xls) {
        c.later_rows = std::max<std::size_t>(1, c.later_rows * 300 / c.rows);
        c.rows = 300;
      }
      std::vector<std::vector<std::string>> rows;
      const std::size_t first_rows = c.rows - c.later_rows;
      for (std::size_t r = 0; r < c.rows; ++r) {
        const bool later = r >= first_rows;
        const std::int64_t at = later ? later_at + 10 * static_cast<std::int64_t>(r - first_rows)
                                      : first_at + 10 * static_cast<std::int64_t>(r);
        rows.push_back({c.cell_in_no_format && r == 5
                            ? "no time"
                            : stamp_at(at, later != c.day_first_part_first)});
      }
      std::vector<double> expected;
      std::optional<double> start;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const bool written_day_first = (r >= first_rows) != c.day_first_part_first;
        const auto read = read_as(rows[r].front(), written_day_first);
        if (read && !start) start = *read;
        expected.push_back(read ? *read - *start : NAN);
      }
      const std::size_t unread = c.cell_in_no_format;
      const auto order_of = [](bool in_day_first) {
        return in_day_first ? "day first (%d/%m/%Y %H:%M:%S%.f)"
                            : "month first (%m/%d/%Y %H:%M:%S%.f)";
      };
      const std::string told = fmt::format(
          "the dates of 'Time' were read in two orders: {} up to data row {} and {} from data "
          "row {}",
          order_of(c.day_first_part_first), first_rows, order_of(!c.day_first_part_first),
          first_rows + 1);
      const std::filesystem::path path = write_table(folder.path(), {"Time"}, rows, format);
      std::optional<Dump> eager;
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(path_trace(c.what, format, lazy));
        const Dump dumped = dump(path, lazy);
        if (!lazy) eager = dumped;
        const auto expect_read = [&] {
          EXPECT_THAT(dumped.messages, ::testing::HasSubstr(told));
          const std::string unread_note = "row(s) whose time no format reads have no time stamp";
          if (unread > 0)
            EXPECT_THAT(dumped.messages,
                        ::testing::HasSubstr(fmt::format("{} {}", unread, unread_note)));
          else
            EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr(unread_note)));
          EXPECT_THAT(dumped.messages, ::testing::Not(::testing::HasSubstr("were read month")));
          const Axis axis = axis_of(dumped.text);
          ASSERT_EQ(axis.start, *start) << dumped.messages;
          ASSERT_EQ(axis.seconds.size(), expected.size());
          for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(std::isnan(axis.seconds[i]), std::isnan(expected[i])) << "data row " << i + 1;
            if (!std::isnan(expected[i]))
              ASSERT_NEAR(axis.seconds[i], expected[i], 1e-3) << "data row " << i + 1;
          }
        };
        expect_read();
        // Compared whole: a diff of two tables this long is more than a test's memory.
        if (lazy)
          EXPECT_TRUE(dumped.text.substr(dumped.text.find('\n')) ==
                      eager->text.substr(eager->text.find('\n')))
              << "the rows read on demand are not those of the whole read";
      }
    }
}

}  // namespace
}  // namespace trazzo::loaders
