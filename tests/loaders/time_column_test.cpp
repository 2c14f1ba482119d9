#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "loaders/column_kinds.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/dates_with_times_of_day.hpp"
#include "loaders/datetime_text.hpp"
#include "loaders/time_column.hpp"
#include "support/scoped_preferences.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using test::LoaderTest;
using test::numbers;
using test::table;
using test::text;

TEST(TimeChoiceRecord, EqualityCoversEveryField) {
  EXPECT_EQ(TimeChoice(), TimeChoice(std::nullopt, std::nullopt, false));
  EXPECT_EQ(SKIP, TimeChoice(std::nullopt, std::nullopt, true));
  EXPECT_NE(SKIP, TimeChoice("a", std::nullopt, true));
  EXPECT_NE(TimeChoice("a", "%Y"), TimeChoice("a", "%d"));
}

TEST(ColumnNames, CleaningAndTimeLikeNames) {
  EXPECT_EQ(clean_name("  \" Time \"  "), "Time");
  EXPECT_EQ(clean_name(" \"\" "), "");
  EXPECT_EQ(clean_name("'x'"), "'x'");
  for (const char* name :
       {"Time (s)", "TIME [ms]", "time_s", "Date/Time", "Elapsed Time (sec)", "T"})
    EXPECT_TRUE(looks_like_time_name(name)) << name;
  for (const char* name : {"timestamp_utc", "Index", ""})
    EXPECT_FALSE(looks_like_time_name(name)) << name;
  EXPECT_FALSE(looks_like_time_name(std::string(1 << 20, '(')))
      << "a hostile name is read in one pass";
  EXPECT_EQ(find_column({"a", " Time ", "\"Time\""}, "Time"), " Time ");
  EXPECT_EQ(find_column({"a"}, "b"), std::nullopt);
}

// The shapes of a date looked for before any format is tried, against the regular expression
// that says them: a table of texts at the edges of each shape, then every text of up to five
// characters drawn from the alphabet that matters.
TEST(DateShape, AgreesWithItsRegularExpression) {
  const std::regex date_like(
      "\\d{1,4}[-/. ][A-Za-z0-9]{1,9}[-/. ]\\d{1,4}|[A-Za-z]{3,9} \\d{1,2}, \\d{2,4}|^\\d{8}");
  std::vector<std::string> texts = {"",
                                    "1/2/3",
                                    "1/2/",
                                    "/2/3",
                                    "12.345",
                                    "01-Jan-24",
                                    "1-abcdefghi-2",
                                    "1-abcdefghij-2",
                                    "x 1 2 y",
                                    "1  2",
                                    "Jan 5, 24",
                                    "Jan 5, 2",
                                    "Ja 5, 24",
                                    "Jan 123, 24",
                                    "Jan 12,  24",
                                    "20240105",
                                    "2024010",
                                    "x20240105",
                                    "12:00 1.2.3",
                                    "é1/2/3",
                                    "\xff"
                                    "1/2/3",
                                    "Sept 30, 2024x",
                                    "1 Jan 2024",
                                    "t=5/3/2024 12:00"};
  const std::string alphabet = "1a/ ,";
  for (std::size_t length = 1; length <= 5; ++length) {
    std::size_t count = 1;
    for (std::size_t i = 0; i < length; ++i) count *= alphabet.size();
    for (std::size_t n = 0; n < count; ++n) {
      std::string text;
      for (std::size_t rest = n, i = 0; i < length; ++i, rest /= alphabet.size())
        text += alphabet[rest % alphabet.size()];
      texts.push_back(text);
    }
  }
  texts.push_back("Jan 1, 11");
  for (const std::string& text : texts)
    EXPECT_EQ(looks_like_date(text), std::regex_search(text, date_like)) << "'" << text << "'";
}

class Kinds : public LoaderTest {};

TEST_F(Kinds, ColumnKindsOfSampleColumns) {
  EXPECT_EQ(column_kind(*text({"1.5", " ", "2"})), ColumnKind::numeric);
  EXPECT_EQ(column_kind(*text({"1", "x"})), ColumnKind::text);
  EXPECT_EQ(column_kind(*text({std::nullopt, "  "})), ColumnKind::empty);
  EXPECT_EQ(column_kind(*text({"2024-01-01 00:00:00"})), ColumnKind::datetime);
  EXPECT_EQ(column_kind(*text({"n/a", "2024-01-01 00:00:00"})), ColumnKind::text);
  EXPECT_EQ(column_kind(*text({"20240105"})), ColumnKind::numeric);
  EXPECT_EQ(column_kind(*text({"05.01.2024"}), std::string("%d.%m.%Y")), ColumnKind::datetime);
  EXPECT_TRUE(is_increasing(*numbers({0, 0, 1})));
  EXPECT_FALSE(is_increasing(*numbers({0, 0, 1}), true));
  EXPECT_FALSE(is_increasing(*numbers({2, 1})));
}

TEST_F(Kinds, FormatGuessFollowsTheCandidateOrder) {
  EXPECT_EQ(detect_datetime_format(*text({"05/01/2024 12:00:00"})), "%d/%m/%Y %H:%M:%S");
  EXPECT_EQ(detect_datetime_format(*text({"05.01.2024 13:45:00"})), "%d.%m.%Y %H:%M:%S");
  EXPECT_EQ(detect_datetime_format(*text({"20240105T134500"})), "%Y%m%dT%H%M%S");
  // Time-zone offsets as PostgreSQL and DuckDB write them: hours only unless the zone needs
  // minutes.
  EXPECT_EQ(
      detect_datetime_format(*text({"2024-01-05 13:45:00+00", "2024-01-05 13:45:00.25+05:30"})),
      "%Y-%m-%d %H:%M:%S%.f%z");
  EXPECT_EQ(detect_datetime_format(*text({"2024-01-05T13:45:00-07"})), "%Y-%m-%dT%H:%M:%S%.f%z");
  EXPECT_EQ(detect_datetime_format(*text({"05.01.2024"})), "%d.%m.%Y");
  EXPECT_EQ(detect_datetime_format(*text({"hello"})), std::nullopt);
  EXPECT_EQ(detect_datetime_format(*text({std::string(41, '1')})), std::nullopt);
}

// A data column's kind of time is what its text shows, whatever the format that reads it: dates
// alone (also where a format of dates and times reads them as midnights), zoned stamps (an offset
// or a Z after the clock that the read finds, or a zone in the format), or plain date-times.
TEST_F(Kinds, TextTellsTheKindOfTimeItHolds) {
  const auto read_kind = [](const data::Column& sample, const std::string& format) {
    LazyColumn::TimeConversion conversion{format, {}, {}};
    conversion.kind = text_time_kind(sample, format);
    return time_as_seconds(sample, conversion)->time_kind();
  };
  using Of = data::TimeKind::Of;
  const data::TimeKind dates{.of = Of::Date};
  const data::TimeKind plain{.of = Of::DateTime};
  const data::TimeKind zoned{.of = Of::DateTime, .zoned = true};
  const data::TimeKind nanos{.of = Of::DateTime, .unit = data::TimeKind::Unit::Nanos};
  struct Case {
    const char* what;
    data::ColumnPtr sample;
    std::string format;
    data::TimeKind kind;
  };
  for (const auto& [what, sample, format, kind] : {
           Case{"ISO dates", text({"2026-03-15", std::nullopt, " ", "1970-01-01"}), "%Y-%m-%d",
                dates},
           Case{"dates read by a format of dates and times", text({"2026-03-15", "2026-03-16"}),
                "%Y-%m-%d %H:%M:%S%.f", dates},
           Case{"day-first dates", text({"15/03/2026"}), "%d/%m/%Y %H:%M:%S", dates},
           Case{"a date-time among dates", text({"2026-03-15", "2026-03-15 09:30:00"}),
                "%Y-%m-%d %H:%M:%S", plain},
           Case{"date-times", text({"2026-03-15 09:30:00.250001"}), "%Y-%m-%d %H:%M:%S%.f", plain},
           Case{"an offset after the clock", text({"2026-03-15 00:14:59.706667+00:00"}),
                "%Y-%m-%d %H:%M:%S%.f", zoned},
           Case{"a negative offset", text({"2026-03-15T09:30:00-0500"}), "%Y-%m-%dT%H:%M:%S",
                zoned},
           Case{"a Z", text({"2026-03-15T09:30:00Z"}), "%Y-%m-%dT%H:%M:%S", zoned},
           Case{"a zone in the format", text({"2026-03-15 09:30 CET"}), "%Y-%m-%d %H:%M %Z", zoned},
           Case{"an interval of naive stamps", text({"2024-03-04 00:00 - 2024-03-04 00:15"}),
                "%Y-%m-%d %H:%M", plain},
           Case{"an interval of stamps with offsets",
                text({"2024-03-04 00:00+01:00 - 2024-03-04 00:15+01:00"}), "%Y-%m-%d %H:%M", zoned},
           Case{"an interval whose start alone writes a Z",
                text({"2024-03-04 00:00Z to 2024-03-04 00:15"}), "%Y-%m-%d %H:%M", zoned},
       }) {
    SCOPED_TRACE(what);
    EXPECT_EQ(read_kind(*sample, format), kind);
  }
  // Text holds no unit: the stamps read give it, an interval's start to the nanosecond.
  const auto finer = text({"2024-03-04 00:00:00.123456789 - 2024-03-04 00:15:00.123456789"});
  EXPECT_EQ(text_time_kind(*finer, "%Y-%m-%d %H:%M:%S%.f"), plain);
  EXPECT_EQ(parse_datetime_series(*finer, "%Y-%m-%d %H:%M:%S%.f")->time_kind(), nanos);
}

// Instants read already (a CSV's time column read as instants) become seconds since the start
// row for row, a null row a gap that no stamp left, of the column's own kind; whatever the
// format and its parts, which read text only.
TEST_F(Kinds, InstantsBecomeSecondsOfTheirOwnKind) {
  const data::TimeKind zoned_nanos{
      .of = data::TimeKind::Of::DateTime, .unit = data::TimeKind::Unit::Nanos, .zoned = true};
  const data::Instant start{1'700'000'000'000'000, 0};
  const data::Column instants(
      data::DatetimeValues{{start.micros, start.micros + 1'500'000, 0, start.micros - 2},
                           {0, 250, 0, 1}},
      data::Validity{1, 1, 0, 1}, data::Measure::Number, zoned_nanos);
  LazyColumn::TimeConversion conversion{"%d.%m.%Y", start, "%m.%d.%Y"};
  UnreadTexts unread, read_otherwise;
  data::StampZones zones;
  zones.count(true, "left from before", 0);
  const data::ColumnPtr seconds =
      time_as_seconds(instants, conversion, &unread, &read_otherwise, &zones);
  ASSERT_EQ(seconds->size(), 4U);
  EXPECT_EQ(seconds->float64()[0], 0.0);
  EXPECT_EQ(seconds->float64()[1], 1.50000025);
  EXPECT_FALSE(seconds->is_valid(2));
  EXPECT_TRUE(std::isnan(seconds->float64()[2]));
  EXPECT_EQ(seconds->float64()[3], -1.999e-6);
  EXPECT_EQ(seconds->measure(), data::Measure::Seconds);
  EXPECT_EQ(seconds->time_kind(), zoned_nanos);
  EXPECT_EQ(unread.count, 0U);
  EXPECT_EQ(read_otherwise.count, 0U);
  EXPECT_EQ(zones.zoned + zones.unzoned, 0U);
}

// Times of day written as text beside values tell their zone where a cell writes one, whatever the
// rows around it write.
TEST(TextTimesOfDay, TellTheirZoneWhereACellWritesOne) {
  struct Case {
    const char* what;
    data::ColumnPtr clock;
    bool zoned;
  };
  for (const auto& [what, clock, zoned] : {
           Case{"plain clocks", text({"09:30:00", " 10:00:00 "}), false},
           Case{"a Z", text({"09:30:00", "09:30:01Z"}), true},
           Case{"an offset", text({"09:30:00+01:00", "09:30:01"}), true},
           Case{"a zone's name", text({"09:30 CET", "09:45 CET"}), true},
           Case{"half days", text({"09:30:00 AM", "01:30:00 PM"}), false},
       }) {
    SCOPED_TRACE(what);
    const auto kind =
        text_durations_of(
            *table({{"t", numbers({1, 2})}, {"Clock", clock}, {"v", numbers({3, 4})}}), "t")
            .kind_of("Clock");
    EXPECT_EQ(kind ? std::optional(kind->zoned) : std::nullopt, std::optional(zoned));
  }
}

// Reads `column` in blocks of `split` rows as seconds of `kind` (TextSecondsInBlocks), the last
// block first, a null cell the read leaves out before each row of `left_out`, and expects the
// seconds and the cells left blank that text_seconds gives the column.
void expect_read_in_blocks_as_whole(const data::Column& column, const data::TimeKind& kind,
                                    const std::vector<std::size_t>& split,
                                    const std::vector<std::size_t>& left_out) {
  UnreadTexts unfit, end_of_day;
  const data::ColumnPtr expected = text_seconds(column, kind, &unfit, &end_of_day);
  struct Block {
    std::size_t first, first_read;  // its first row of the column, and of the read
    data::ColumnPtr cells;
    std::vector<std::size_t> left_out;
  };
  std::vector<Block> blocks;
  for (std::size_t first = 0, first_read = 0; const std::size_t count : split) {
    data::StringValues cells;
    data::Validity valid;
    std::vector<std::size_t> out;
    for (std::size_t r = first; r < first + count; ++r) {
      if (std::find(left_out.begin(), left_out.end(), r) != left_out.end()) {
        out.push_back(valid.size());
        cells.push_back("n/a");
        valid.push_back(0);
      }
      cells.push_back(column.is_valid(r) ? std::string(column.strings()[r]) : std::string());
      valid.push_back(column.is_valid(r) ? 1 : 0);
    }
    const std::size_t size = valid.size();
    blocks.push_back(
        {first, first_read, data::make_column(std::move(cells), std::move(valid)), std::move(out)});
    first += count;
    first_read += size;
  }
  TextSecondsInBlocks in_blocks(kind);
  for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) {
    const data::ColumnPtr got =
        in_blocks.seconds(*block->cells, block->first_read, block->left_out);
    for (std::size_t k = 0, r = block->first; k < got->size(); ++k) {
      if (std::find(block->left_out.begin(), block->left_out.end(), k) != block->left_out.end())
        continue;
      ASSERT_EQ(got->is_valid(k), expected->is_valid(r)) << r;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(got->float64()[k]),
                std::bit_cast<std::uint64_t>(expected->float64()[r]))
          << r;
      ++r;
    }
  }
  const TextTimes read = in_blocks.read();
  EXPECT_EQ(read.kind, kind);
  for (const auto& [cells, expected_cells] :
       {std::pair{&read.unfit, &unfit}, {&read.end_of_day, &end_of_day}}) {
    EXPECT_EQ(cells->count, expected_cells->count);
    if (expected_cells->count == 0) continue;
    EXPECT_EQ(cells->first_row, expected_cells->first_row);
    EXPECT_EQ(cells->first_text, expected_cells->first_text);
  }
}

// A column of text times read a window at a time, as a scan of the file reads it, gets the kind,
// the blank cells and the clock's end of day that its read whole gets, wherever its windows split
// it: the cell that decides at the first row of the second window or of a late one, the clock
// before it alone in a window, in blocks of rows read apart within a window or not. The read
// whole gives each cell the seconds that a read in the kind it decides gives, to the bit, and so
// does a read of that kind in blocks taken in any order, with rows the read leaves out among them.
TEST(TextTimesAsTheyCome, ReadAColumnAsItsWholeReadDoes) {
  using Of = data::TimeKind::Of;
  struct Case {
    const char* what;
    std::size_t rows;
    double first_seconds, step;
    std::vector<std::pair<std::size_t, std::string>> odd_cells;  // by row from 0
    std::size_t deciding_row;  // of the cell that decides the kind, from 0
    Of kind;
    std::size_t unfit;  // cells left blank
  };
  const std::vector<Case> cases{
      {"an elapsed time passing 25:00 at row 720", 5000, 23 * 3600, 10, {}, 720, Of::Duration, 0},
      {"the same with text and empty cells",
       5000,
       23 * 3600,
       10,
       {{40, "n/a"}, {3000, ""}, {3001, "  "}, {4000, "?"}},
       720,
       Of::Duration,
       2},
      {"an elapsed time passing 25:00 at row 36,000",
       40'000,
       0,
       2.5,
       {{20'000, "n/a"}},
       36'000,
       Of::Duration,
       1},
      {"an elapsed time whose end of day holds a cell no duration reads",
       5000,
       24 * 3600,
       1,
       {{10, "\u00a024:30:00"}, {4000, "n/a"}},
       3600,
       Of::Duration,
       2},
      {"an elapsed time that ends within 24:xx", 3000, 22 * 3600, 3, {}, 2400, Of::Duration, 0},
      {"an elapsed time among clocks finer than the microsecond and durations in other forms "
       "past its first thousand rows",
       5000,
       8 * 3600,
       20,
       {{2000, "12:00:00.1234567"},
        {2001, "01:30:00.0000005 PM"},
        {2002, "09:30:00.0000001Z"},
        {2003, "-00:30:00"},
        {2004, "1 day 02:00:00"},
        {2005, "24:00:00"}},
       2004,
       Of::Duration,
       0},
      {"a clock", 5000, 8 * 3600, 5, {{100, "n/a"}}, 100, Of::TimeOfDay, 1},
      {"a clock finer than the microsecond with a duration among it",
       5000,
       8 * 3600,
       5,
       {{100, "12:00:00.1234567"}, {101, "01:30:00.0000005 PM"}, {102, "-00:30:00"}},
       102,
       Of::TimeOfDay,
       1},
      {"a clock with one typo",
       40'000,
       8 * 3600,
       1,
       {{32'768, "25:10:00"}},
       32'768,
       Of::TimeOfDay,
       1},
      {"a clock with two typos far apart",
       40'000,
       8 * 3600,
       1,
       {{100, "25:10:00"}, {32'768, "26:00:00"}},
       32'768,
       Of::Duration,
       0},
      {"a clock with one typo right after 23:00",
       5000,
       22 * 3600,
       1,
       {{3700, "25:10:00"}},
       3700,
       Of::Duration,
       0},
      {"a clock with one typo right after 23:00 and a word between",
       5000,
       22 * 3600,
       1,
       {{3700, "n/a"}, {3701, "25:10:00"}},
       3701,
       Of::TimeOfDay,
       2},
      {"a clock ending its days at 24:00:00",
       5000,
       8 * 3600,
       5,
       {{1000, "24:00:00"}, {3000, "24:00:00"}},
       3000,
       Of::TimeOfDay,
       0},
      {"a few clocks and one duration", 50, 8 * 3600, 60, {{30, "30:00:00"}}, 30, Of::Duration, 0},
  };
  for (const Case& c : cases) {
    data::StringValues cells;
    data::Validity valid(c.rows, 1);
    for (std::size_t r = 0; r < c.rows; ++r) {
      const auto seconds = static_cast<long>(c.first_seconds + c.step * static_cast<double>(r));
      std::string cell =
          fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
      for (const auto& [row, odd] : c.odd_cells)
        if (row == r) cell = odd;
      valid[r] = cell.empty() ? 0 : 1;
      cells.push_back(cell);
    }
    const data::ColumnPtr whole = data::make_column(std::move(cells), std::move(valid));
    const data::TimeKind clocks{.of = Of::TimeOfDay};
    const TextTimes expected = read_text_times(*whole, clocks);
    EXPECT_EQ(expected.kind.of, c.kind) << c.what;
    EXPECT_EQ(expected.unfit.count, c.unfit) << c.what;
    const data::ColumnPtr as_decided = text_seconds(*whole, expected.kind);
    for (std::size_t r = 0; r < c.rows; ++r) {
      SCOPED_TRACE(fmt::format("{}, row {}", c.what, r));
      EXPECT_EQ(expected.seconds->is_valid(r), as_decided->is_valid(r));
      const double got = expected.seconds->float64()[r], want = as_decided->float64()[r];
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want));
    }
    const std::size_t at = c.deciding_row, rest = c.rows - at;
    const std::vector<std::vector<std::size_t>> splits{{c.rows},
                                                       {at, rest},
                                                       {at / 3, at / 3, at - 2 * (at / 3), rest},
                                                       {at - 1, 1, rest},
                                                       {at - 1, 0, 2, rest - 1},
                                                       {1, at - 1, rest}};
    for (const std::vector<std::size_t>& split : splits) {
      SCOPED_TRACE(fmt::format("{}, windows of {} rows", c.what, fmt::join(split, ", ")));
      TextTimesAsTheyCome as_they_come(clocks);
      std::size_t first = 0;
      for (const std::size_t count : split) {
        as_they_come.add(whole->slice(first, count));
        first += count;
      }
      const TextTimes read = as_they_come.read();
      for (const std::vector<std::size_t>& left_out :
           {std::vector<std::size_t>{}, std::vector<std::size_t>{0, at, c.rows - 1}})
        expect_read_in_blocks_as_whole(*whole, expected.kind, split, left_out);
      EXPECT_EQ(read.seconds, nullptr);
      EXPECT_EQ(read.kind, expected.kind);
      for (const auto& [cells, expected_cells] :
           {std::pair{&read.unfit, &expected.unfit}, {&read.end_of_day, &expected.end_of_day}}) {
        EXPECT_EQ(cells->count, expected_cells->count);
        EXPECT_EQ(cells->first_row, expected_cells->first_row);
        EXPECT_EQ(cells->first_text, expected_cells->first_text);
      }
    }
  }
}

struct DetectCase {
  const char* what;
  std::vector<data::Field> fields;
  bool ok;
  TimeChoice suggestion;
  std::string reason;
};

class Detect : public LoaderTest {};

TEST_F(Detect, DecisionTable) {
  const auto pref_dates = text({"2024-01-01 00:00:00", "2024-01-01 00:00:01"});
  const std::vector<DetectCase> cases = {
      {"no rows", {{"a", text({})}}, false, TimeChoice(), "The first column 'a' is empty."},
      {"numeric increasing",
       {{"x", numbers({1, 2})}, {"v", numbers({5, 3})}},
       true,
       TimeChoice("x"),
       ""},
      // Alone, the column is the data: the row number is the time.
      {"a lone column that rises", {{"x", numbers({1, 2})}}, true, TimeChoice(), ""},
      {"a lone column that goes down",
       {{"x", numbers({2, 1})}},
       false,
       TimeChoice(),
       "The first column 'x' isn't increasing, so it doesn't look like time."},
      {"words only",
       {{"x", text({"a"})}},
       false,
       TimeChoice(),
       "The first column 'x' is text, not time."},
      {"times of day alone",
       {{"Time", text({"00:15:00", "01:15"})}},
       false,
       TimeChoice(),
       "The first column 'Time' holds times of day, with no dates before it."},
      {"decreasing Time",
       {{"Time", numbers({10, 9, 8})}, {"v", numbers({1, 2, 3})}},
       false,
       TimeChoice("v"),
       "The first column 'Time' isn't increasing, so it doesn't look like time. 'v' is offered "
       "only because its values rise from row to row; its name doesn't say time."},
      {"rival text timestamps",
       {{"Index", numbers({0, 1})}, {"Timestamp", pref_dates}},
       false,
       TimeChoice("Timestamp"),
       "The first column 'Index' doesn't look like time, but 'Timestamp' does."},
      {"time-named first",
       {{"Time (s)", numbers({0, 1})}, {"Timestamp", pref_dates}},
       true,
       TimeChoice("Time (s)"),
       ""},
      {"dotted dates",
       {{"\"\"", text({"05.01.2024 13:45:00"})}},
       false,
       TimeChoice("\"\"", "%d.%m.%Y %H:%M:%S"),
       "The date format of '(unnamed)' isn't one of the datetime formats in Preferences."},
      {"zone abbreviations",
       {{"Time", text({"2000-01-01 00:00:00 PST", "2000-01-01 00:00:01 PDT"})}},
       false,
       TimeChoice("Time", "%Y-%m-%d %H:%M:%S%.f %Z"),
       "The date format of 'Time' isn't one of the datetime formats in Preferences."},
      {"a zone that is not read",
       {{"Time", text({"2000-01-01 00:00:00 IST", "2000-01-01 00:00:01 IST"})}},
       false,
       TimeChoice(),
       "The first column 'Time' holds date-times whose time zone 'IST' is not read (UTC, GMT "
       "and the North American and European zones are)."},
      {"repeated-value time rival not strict",
       {{"Index", numbers({0, 1, 2, 3, 4})}, {"time", numbers({0, 0, 1, 1, 2})}},
       true,
       TimeChoice("Index"),
       ""},
      {"a rising measurement offered",
       {{"x", numbers({2, 1, 3})}, {"GHI", numbers({0, 5, 9})}},
       false,
       TimeChoice("GHI"),
       "The first column 'x' isn't increasing, so it doesn't look like time. 'GHI' is offered "
       "only because its values rise from row to row; its name doesn't say time."},
      // Without a line of names, the names are the first row's values.
      {"a rising column offered in a table without names",
       {{"2", numbers({1, 2, 1})}, {"59.5", numbers({59, 60, 59})}, {"0.5", numbers({1, 2, 3})}},
       false,
       TimeChoice("0.5"),
       "The first column '2' isn't increasing, so it doesn't look like time. Column 3 ('0.5' on "
       "the first line) is offered only because its values rise from row to row; the file has "
       "no line of names to say which column is time."},
      {"fallback takes a non-strict time rival",
       {{"x", text({"a", "b", "c", "d", "e"})}, {"time", numbers({0, 0, 1, 1, 2})}},
       false,
       TimeChoice("time"),
       "The first column 'x' is text, not time."},
  };
  for (const auto& c : cases) {
    const Detection d = detect(data::Dataset(c.fields));
    EXPECT_EQ(d.ok, c.ok) << c.what;
    EXPECT_EQ(d.suggestion, c.suggestion) << c.what << ": " << d.suggestion.describe();
    EXPECT_EQ(d.reason, c.reason) << c.what;
  }
}

TEST_F(Detect, RivalsBeyondTheScanLimitAreNotSeen) {
  for (std::size_t position : {65u, 66u}) {
    std::vector<data::Field> fields{{"Index", numbers({0, 1, 2})}};
    for (std::size_t i = 2; i < position; ++i)
      fields.push_back({std::string(1, 'v').append(std::to_string(i)), numbers({5, 3, 4})});
    fields.push_back({"Time", numbers({0, 1, 2})});
    const Detection d = detect(data::Dataset(fields));
    EXPECT_EQ(d.ok, position == 66u) << position;
  }
}

// Dates alone, then a time of day: as text (CSV) or as a workbook's date and time cells. The
// column as a whole decides; a cell that is no time of day costs its row only.
TEST_F(Detect, DatesBeforeTimesOfDay) {
  constexpr data::DatetimeMicros day = 86'400'000'000;
  const auto instants = [](std::vector<data::DatetimeMicros> micros) {
    return data::make_column(data::DatetimeValues{std::move(micros), {}});
  };
  const auto seconds = [](std::vector<double> values) {
    return data::make_column(std::move(values), data::Validity{}, data::Measure::Seconds);
  };
  const auto dates = text({"01.01.2020", "02.01.2020", "03.01.2020"});
  const struct {
    const char* what;
    std::vector<data::Field> fields;
    std::optional<std::size_t> dates;
  } cases[] = {
      {"text dates and times", {{"D", dates}, {"T", text({"00:30", "23:59:30.5", "1:05:00"})}}, 0},
      {"a time of 24:00", {{"D", dates}, {"T", text({"23:00", " 24:00 ", "24:00:00"})}}, 0},
      {"12-hour times", {{"D", dates}, {"T", text({"12:00 AM", "12:15AM", "1:30:15 pm"})}}, 0},
      {"a leap second", {{"D", dates}, {"T", text({"23:59:59", "23:59:60", "00:00:01"})}}, 0},
      {"a number before them",
       {{"n", numbers({1, 2, 3})}, {"D", dates}, {"T", text({"01:00", "02:00", "03:00"})}},
       1},
      {"date-times at midnight",
       {{"D", text({"2020-01-01 00:00", "2020-01-02 00:00", "2020-01-03 00:00"})},
        {"T", text({"01:00", "02:00", "03:00"})}},
       0},
      {"date-times past midnight",
       {{"D", text({"2020-01-01 00:00", "2020-01-02 06:00", "2020-01-03 00:00"})},
        {"T", text({"01:00", "02:00", "03:00"})}},
       std::nullopt},
      {"one time past the end of a day",
       {{"D", dates}, {"T", text({"01:00", "25:61:00", "02:00"})}},
       0},
      {"one number among the times",
       {{"D", dates}, {"T", text({"12:00:01", "0.5", "12:00:03"})}},
       0},
      {"one date that is no date",
       {{"D", text({"n/a", "02.01.2020", "03.01.2020"})}, {"T", text({"01:00", "02:00", "03:00"})}},
       0},
      {"a row without a time", {{"D", dates}, {"T", text({"01:00", std::nullopt, "02:00"})}}, 0},
      {"hours past 24", {{"D", dates}, {"T", text({"24:59:00", "25:00", "n/a"})}}, std::nullopt},
      {"mostly no times", {{"D", dates}, {"T", text({"01:00", "n/a", "n/a"})}}, std::nullopt},
      {"date cells and time cells",
       {{"D", instants({0, day, 2 * day})}, {"T", seconds({1800, 86'400, 0})}},
       0},
      {"a time cell past its day (36:00:00)",
       {{"D", instants({0, day, 2 * day})}, {"T", seconds({1800, 129'600, 0})}},
       0},
      {"date-time cells",
       {{"D", instants({0, day + 1, 2 * day})}, {"T", seconds({1800, 3600, 0})}},
       std::nullopt},
      {"numbers beside date cells",
       {{"D", instants({0, day, 2 * day})}, {"T", numbers({0.5, 0.25, 0.75})}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    const data::Dataset sample(c.fields);
    SampleKinds kinds(sample);
    EXPECT_EQ(date_before_time_of_day(kinds), c.dates) << c.what;
  }
}

TEST_F(Detect, ATimeJoinLeavesOutTimesOfDayThatTheirWholeColumnShowsToBeDurations) {
  const auto sample = table({{"D", text({"01.01.2020", "01.01.2020", "01.01.2020"})},
                             {"T", text({"21:00:00", "22:00:00", "23:00:00"})},
                             {"V", numbers({1, 2, 3})}});
  const struct {
    const char* what;
    data::ColumnPtr whole;  // the column T as a whole read gives it; none where none is read
    bool joined;
  } cases[] = {
      {"no whole read", nullptr, true},
      {"clocks all through", text({"21:00:00", "22:00:00", "23:00:00", "23:30:00"}), true},
      {"elapsed times past a day",
       text({"21:00:00", "22:00:00", "23:00:00", "25:30:00", "26:30:00"}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TimeJoin join = time_join(*sample, sample->names(), {},
                                    c.whole ? WholeColumn([&](const std::string& column) {
                                      EXPECT_EQ(column, "T");
                                      return c.whole;
                                    })
                                            : WholeColumn());
    EXPECT_EQ(join.parts.has_value(), c.joined);
    EXPECT_EQ(join.durations_beside_dates,
              c.joined ? std::nullopt : std::optional<std::string>("T"));
    if (c.joined) EXPECT_EQ(join.time.column, "D T");
  }
  // Calendar columns join whatever a whole column of times would show.
  const auto calendar = table({{"Year", numbers({2020, 2020})},
                               {"Month", numbers({1, 1})},
                               {"Day", numbers({1, 1})},
                               {"Hour", numbers({0, 1})}});
  const TimeJoin join = time_join(*calendar, calendar->names(), TimeParts{0, 4});
  ASSERT_TRUE(join.parts);
  EXPECT_TRUE(join.parts->calendar());
  EXPECT_EQ(join.time.labels.size(), 4u);
}

// What the file's types say of the cells over every row decides a join before their values: a
// column typed as durations is never a time of day, and elapsed-time cells alone, one of them past
// what a clock shows, are not joined to the dates before them, told with the first such cell.
TEST_F(Detect, ATimeJoinTakesTheFileTypesFirst) {
  constexpr data::DatetimeMicros day = 86'400'000'000;
  using Of = data::TimeKind::Of;
  const auto sample = table(
      {{"n", numbers({1, 2, 3})},
       {"Date", data::make_column(data::DatetimeValues{{0, day, 2 * day}, {}})},
       {"Held", data::make_column(std::vector<double>{900, 1800, 2700}, data::Validity{},
                                  data::Measure::Seconds, data::TimeKind{.of = Of::Duration})},
       {"V", numbers({1, 2, 3})}});
  const struct {
    const char* what;
    std::vector<std::string> durations;
    std::optional<ElapsedCell> past_a_clock;  // of the column asked, the times of day
    bool joined;
    std::string not_joined;
  } cases[] = {
      {"no types said", {}, std::nullopt, true, ""},
      {"typed as durations", {"Held"}, std::nullopt, false, ""},
      {"another column typed as durations", {"V"}, std::nullopt, true, ""},
      {"elapsed seconds past a minute",
       {},
       ElapsedCell{75, "75"},
       false,
       "'Held' holds elapsed times past a minute ('75'): read as seconds, not joined to the dates "
       "of 'Date'"},
      {"elapsed minutes past an hour",
       {},
       ElapsedCell{7'050, "117:30"},
       false,
       "'Held' holds elapsed times past an hour ('117:30'): read as seconds, not joined to the "
       "dates of 'Date'"},
      {"elapsed hours past a day",
       {},
       ElapsedCell{95'400, "26:30:00"},
       false,
       "'Held' holds elapsed times past a day ('26:30:00'): read as seconds, not joined to the "
       "dates of 'Date'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileTypes types;
    types.durations = c.durations;
    std::vector<std::size_t> asked;
    types.elapsed_past_a_clock = [&](std::size_t column) {
      asked.push_back(column);
      return c.past_a_clock;
    };
    const TimeJoin join = time_join(*sample, sample->names(), {}, {}, types);
    EXPECT_EQ(join.parts.has_value(), c.joined);
    if (c.joined) EXPECT_EQ(join.time.column, "Date Held");
    EXPECT_EQ(join.not_joined, c.not_joined);
    // Asked of the times of day a join of dates takes, alone.
    EXPECT_EQ(asked, c.durations == std::vector<std::string>{"Held"} ? std::vector<std::size_t>{}
                                                                     : std::vector<std::size_t>{2});
  }
  // Calendar columns join whatever their cells' types.
  const auto calendar = table({{"Year", numbers({2020, 2020})},
                               {"Month", numbers({1, 1})},
                               {"Day", numbers({1, 1})},
                               {"Hour", numbers({0, 1})}});
  FileTypes types;
  types.elapsed_past_a_clock = [](std::size_t) {
    ADD_FAILURE() << "asked of calendar columns";
    return std::optional<ElapsedCell>(ElapsedCell{95'400, "26:30:00"});
  };
  const TimeJoin join = time_join(*calendar, calendar->names(), {}, {}, types);
  ASSERT_TRUE(join.parts);
  EXPECT_TRUE(join.parts->calendar());
  EXPECT_TRUE(join.not_joined.empty());
}

// Times of day as every loader reads them beside a date, in microseconds from midnight.
TEST(TimeOfDay, ReadsTheFormsOfAClock) {
  constexpr std::int64_t second = 1'000'000;
  const struct {
    const char* text;
    std::optional<std::int64_t> micros;
  } cases[] = {
      {"00:30", 1800 * second},
      {"9:05", (9 * 3600 + 300) * second},
      {" 23:59:30.5 ", 86'370 * second + 500'000},
      {"12:00:00.070", 43'200 * second + 70'000},
      {"24:00", 86'400 * second},
      {"24:00:00", 86'400 * second},
      {"23:59:60", 86'400 * second},
      {"12:00 AM", 0},
      {"12:15AM", 900 * second},
      {"12:00 PM", 43'200 * second},
      {"1:30:15 pm", (13 * 3600 + 1815) * second},
      {"00:30:00.500Z", 1800 * second + 500'000},
      {"00:30:00+00:00", 1800 * second},
      {"00:30:00+01:00", -1800 * second},
      {"12:30:00 CET", 41'400 * second},
      {"00:30:00:250", 1800 * second + 250'000},
      {"00-30-00", 1800 * second},
      // An interval of the day as its start; an offset stays an offset.
      {"00:15 - 00:30", 900 * second},
      {"00:15-00:30", 900 * second},
      {"12:00 AM to 12:15 AM", 0},
      {"00:30:00-01:00", 5400 * second},
      {"00:15 - 00:30:00", std::nullopt},
      {"00:15 - n/a", std::nullopt},
      {"003000", std::nullopt},  // six digits are a time only under a name that says so
      {"1:15 a.m.", 4500 * second},
      {"1:15 a. m.", 4500 * second},
      {"1:15 P.M.", (13 * 3600 + 900) * second},
      {"1:15 p.m", (13 * 3600 + 900) * second},
      {"1:15 a.x.", std::nullopt},
      {"1:15 a..m.", std::nullopt},
      {"24:59:00", std::nullopt},
      {"24:00:01", std::nullopt},
      {"25:61:00", std::nullopt},
      {"12:60", std::nullopt},
      {"13:00 PM", std::nullopt},
      {"0:00 AM", std::nullopt},
      {"0.5", std::nullopt},
      {"12", std::nullopt},
      {"12:5x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(time_of_day_micros(c.text), c.micros) << c.text;
  EXPECT_EQ(time_of_day_micros("003000", true), 1800 * second);
  EXPECT_EQ(time_of_day_micros("240000", true), 86'400 * second);
}

class Resolver : public LoaderTest {
 protected:
  CSVLoader loader{"/nowhere/file.csv"};
  TimeColumnResolver& resolver = loader.time;
  data::DatasetPtr unclear =
      table({{"Index", numbers({0, 1})},
             {" Stamp ", text({"2024-01-01 00:00:00", "2024-01-01 00:00:01"})},
             {"empty", text({std::nullopt, std::nullopt})},
             {"words", text({" ", "abc"})}});
  // The plan resolve gives for `sample`; none where it asks.
  std::optional<TimeChoice> plan(const data::DatasetPtr& sample) {
    auto resolved = resolver.resolve(sample);
    if (auto* choice = std::get_if<TimeChoice>(&resolved)) return *choice;
    return std::nullopt;
  }
  // The question resolve asks of `sample`; none where it gives a plan.
  std::optional<TimeColumnRequired> question(const data::DatasetPtr& sample) {
    auto resolved = resolver.resolve(sample);
    if (auto* asked = std::get_if<TimeColumnRequired>(&resolved)) return std::move(*asked);
    return std::nullopt;
  }
};

TEST_F(Resolver, ValidatesAnswersAgainstTheSample) {
  EXPECT_EQ(validate_choice(*unclear, TimeChoice("\"Stamp\"")).plan, TimeChoice(" Stamp "));
  EXPECT_EQ(validate_choice(*unclear, TimeChoice("Index", "%Y")).plan, TimeChoice("Index"));
  EXPECT_EQ(validate_choice(*unclear, TimeChoice("nope")).why, "there is no column named 'nope'");
  EXPECT_EQ(validate_choice(*unclear, TimeChoice("empty")).why, "column 'empty' is empty");
  EXPECT_EQ(validate_choice(*unclear, TimeChoice("words")).why,
            "column 'words' isn't numeric and its date format couldn't be read (e.g. 'abc')");
  EXPECT_EQ(validate_choice(*unclear, TimeChoice()).plan, TimeChoice());
  // Stamps that one format reads but for more than a few rows: those rows are named.
  const auto odd_rows = table({{"t", text({"2024-01-01 00:00:00", "n/a", "2024-01-01 00:00:02", "-",
                                           "2024-01-01 00:00:04"})}});
  EXPECT_EQ(
      validate_choice(*odd_rows, TimeChoice("t")).why,
      "column 't' reads as date-times (%Y-%m-%d %H:%M:%S%.f) but for 2 of its 5 first values, "
      "the first at data row 2: 'n/a'");
  const auto dotted = table({{"d", text({"05.01.2024 13:45:00"})}});
  EXPECT_EQ(validate_choice(*dotted, TimeChoice("d", "%d.%m.%Y %H:%M:%S")).plan,
            TimeChoice("d", "%d.%m.%Y %H:%M:%S"));
}

TEST_F(Resolver, AsksWhenUnclearAndUsesStoredAnswers) {
  const auto first = question(unclear);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->retry);
  EXPECT_EQ(first->suggestion, TimeChoice(" Stamp "));
  EXPECT_EQ(first->key, std::nullopt);
  resolver.choices[std::nullopt] = TimeChoice("nope");
  const auto again = question(unclear);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->retry);
  EXPECT_EQ(again->reason, "That didn't work: there is no column named 'nope'.");
  EXPECT_TRUE(resolver.choices.empty());
  resolver.choices[std::nullopt] = TimeChoice("Stamp");
  EXPECT_EQ(plan(unclear), TimeChoice(" Stamp "));
}

TEST_F(Resolver, QueueWideAnswerServesOnlyTablesThatWouldAsk) {
  resolver.fallback = TimeChoice("Index");
  EXPECT_EQ(plan(unclear), TimeChoice("Index"));
  const auto clear = table({{"Time", numbers({0, 1})}, {"Index", numbers({5, 6})}});
  EXPECT_EQ(plan(clear), TimeChoice("Time"));
  resolver.fallback = TimeChoice("missing");
  const auto q = question(unclear);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->retry);
  EXPECT_EQ(q->reason,
            "The choice applied to the queue doesn't fit this file: there is no column named "
            "'missing'.");
  EXPECT_THROW(resolver.resolve(table({})), std::invalid_argument);
}

TEST_F(Resolver, PlanThatFailedOnTheFullFileIsNotSuggestedAgain) {
  const auto clear = table({{"Time", numbers({0, 1})}, {"v", numbers({5, 6})}});
  const TimeColumnRequired q =
      resolver.failed(clear, std::nullopt, TimeChoice("Time"), "bad row 9");
  EXPECT_TRUE(q.retry);
  EXPECT_EQ(q.reason, "The time column couldn't be read: bad row 9");
  const auto again = question(clear);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->reason, "The time column couldn't be read: bad row 9");
  resolver.choices[std::nullopt] = TimeChoice("Time");
  EXPECT_EQ(plan(clear), TimeChoice("Time")) << "an explicit answer is tried again";
}

// The detection a resolver keeps is that of the sample it is given, under the date-time formats
// the preference holds now.
TEST_F(Resolver, KeptDetectionFollowsTheSampleAndTheDateTimeFormats) {
  const auto same = [](const Detection& a, const Detection& b) {
    return a.ok == b.ok && a.suggestion == b.suggestion && a.reason == b.reason &&
           a.guess == b.guess;
  };
  const data::DatasetPtr sample =
      table({{"when", text({"05.01.2024 13:45", "05.01.2024 13:46"})}, {"v", numbers({1, 2})}});
  const Detection builtin = detect(*sample);
  EXPECT_TRUE(same(resolver.detection_of(sample), builtin));
  EXPECT_TRUE(same(resolver.detection_of(unclear), detect(*unclear)));
  EXPECT_TRUE(same(resolver.detection_of(sample), builtin));
  {
    const trazzo::test::ScopedPreferences listed{
        {"datetime_formats", core::Json::array({"%d.%m.%Y %H:%M"})}};
    const Detection reads_them = detect(*sample);
    ASSERT_FALSE(same(reads_them, builtin)) << "the listed format must change the detection";
    EXPECT_TRUE(same(resolver.detection_of(sample), reads_them));
  }
  EXPECT_TRUE(same(resolver.detection_of(sample), builtin));
}

TEST_F(Resolver, MovingTimeFirstAndRowNumbers) {
  const data::Dataset t({{"value", numbers({1, 2})}, {"Time", numbers({0, 1})}});
  EXPECT_EQ(move_time_first(t, TimeChoice("Time")).names(),
            (std::vector<std::string>{"Time", "value"}));
  const data::Dataset with_row({{"Row", numbers({7, 8})}});
  const data::Dataset numbered = move_time_first(with_row, TimeChoice());
  EXPECT_EQ(numbered.names(), (std::vector<std::string>{"__row__", "Row"}));
  EXPECT_EQ(numbered.column("__row__").float64()[1], 1.0);
}

TEST_F(Resolver, SampleColumnsToSeconds) {
  const Seconds plain = to_seconds(*text({"1.5", " ", "2.5"}), "x");
  EXPECT_FALSE(plain.is_datetime);
  ASSERT_EQ(plain.values.size(), 3u);
  EXPECT_TRUE(std::isnan(plain.values[1]));
  const Seconds dates = to_seconds(*text({"2024-01-01 00:00:00", "", "2024-01-01 00:00:01"}), "x");
  EXPECT_TRUE(dates.is_datetime);
  EXPECT_EQ(dates.values, (std::vector<double>{1704067200.0, 1704067201.0}));
  try {
    to_seconds(*text({" ", std::nullopt}), " \"t\" ");
    FAIL();
  } catch (const TimeParseError& e) {
    EXPECT_STREQ(e.what(), "Column 't' has no usable time values");
  }
}

}  // namespace
}  // namespace trazzo::loaders
