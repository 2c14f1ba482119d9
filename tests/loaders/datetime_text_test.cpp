#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string_view>
#include <vector>

#include "core/strings.hpp"
#include "core/utf8.hpp"
#include "loaders/datetime_text.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using test::LoaderTest;
using test::text;

constexpr std::int64_t jan_2024 = 1704067200;  // 2024-01-01 00:00:00 UTC

struct ParseCase {
  const char* value;
  const char* format;
  std::optional<data::Instant> instant;
};

// The instant `micros` microseconds and `nanos` nanoseconds after 1970.
std::optional<data::Instant> at(std::int64_t micros, std::uint16_t nanos = 0) {
  return data::Instant{micros, nanos};
}

class ParseDatetime : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseDatetime, ReadsTheWholeValueOrNothing) {
  const ParseCase& c = GetParam();
  EXPECT_EQ(parse_datetime(c.value, c.format), c.instant) << c.value << " with " << c.format;
}

// Every start of a format that reads a value, cut between its directives and characters, may
// read it: the trials of formats skip those whose start may not.
TEST_P(ParseDatetime, EveryStartOfAFormatThatReadsMayRead) {
  const ParseCase& c = GetParam();
  if (!c.instant) return;
  const std::string_view format = c.format;
  for (std::size_t end = 0; end < format.size();) {
    if (format[end] != '%')
      end += 1;
    else if (end + 2 < format.size() && format[end + 2] == 'f')
      end += 3;  // %.f, %3f
    else
      end += 2;
    EXPECT_TRUE(may_read(c.value, format.substr(0, end))) << c.value << " with " << format;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Directives, ParseDatetime,
    ::testing::Values(
        ParseCase{"2024-01-01 00:00:00", "%Y-%m-%d %H:%M:%S", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-1-1 0:0:5", "%Y-%m-%d %H:%M:%S", at((jan_2024 + 5) * 1'000'000)},
        ParseCase{"01/01/2024 12:00:00 AM", "%d/%m/%Y %I:%M:%S %p", at(jan_2024 * 1'000'000)},
        ParseCase{"01/01/2024 12:00:00pm", "%d/%m/%Y %I:%M:%S%p",
                  at((jan_2024 + 43200) * 1'000'000)},
        ParseCase{"2024-01-01 00:00:00.5", "%Y-%m-%d %H:%M:%S%.f",
                  at(jan_2024 * 1'000'000 + 500'000)},
        ParseCase{"2024-01-01 00:00:00.070", "%Y-%m-%d %H:%M:%S%.f",
                  at(jan_2024 * 1'000'000 + 70'000)},
        ParseCase{"2024-01-01 00:00:00.1234567891", "%Y-%m-%d %H:%M:%S%.f",
                  at(jan_2024 * 1'000'000 + 123'456, 789)},
        ParseCase{"2024-01-01 00:00:00.000000001", "%Y-%m-%d %H:%M:%S.%9f",
                  at(jan_2024 * 1'000'000, 1)},
        ParseCase{"1969-12-31 23:59:59.999999999", "%Y-%m-%d %H:%M:%S%.f", at(-1, 999)},
        ParseCase{"DT#2024-01-01-00:00:01", "DT#%Y-%m-%d-%H:%M:%S", at((jan_2024 + 1) * 1'000'000)},
        ParseCase{"05-Jan-24", "%d-%b-%y", at((jan_2024 + 4 * 86400) * 1'000'000)},
        ParseCase{"January 5, 2024", "%B %d, %Y", at((jan_2024 + 4 * 86400) * 1'000'000)},
        ParseCase{"2024-01-01T01:00:00+01:00", "%Y-%m-%dT%H:%M:%S%z", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01T01:00:00+0100", "%Y-%m-%dT%H:%M:%S%z", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 00:00:00+00", "%Y-%m-%d %H:%M:%S%z", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 02:00:00.5+02", "%Y-%m-%d %H:%M:%S%.f%z",
                  at(jan_2024 * 1'000'000 + 500'000)},
        ParseCase{"2023-12-31 19:00:00-05", "%Y-%m-%d %H:%M:%S%z", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 05:30:00+05:30", "%Y-%m-%d %H:%M:%S%z", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 00:00:00+0", "%Y-%m-%d %H:%M:%S%z", std::nullopt},
        ParseCase{"2024-01-01 00:00:00+00:", "%Y-%m-%d %H:%M:%S%z", std::nullopt},
        ParseCase{"2024-01-01 00:00:00+005", "%Y-%m-%d %H:%M:%S%z", std::nullopt},
        ParseCase{"2024-01-01 00:00:00+24", "%Y-%m-%d %H:%M:%S%z", std::nullopt},
        ParseCase{"2024-01-01 00:00:00:250", "%Y-%m-%d %H:%M:%S:%3f",
                  at(jan_2024 * 1'000'000 + 250'000)},
        ParseCase{"20240101", "%Y%m%d", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01T00:00/2024-01-01T00:01", "%Y-%m-%dT%H:%M", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 00:00/PT1M", "%Y-%m-%d %H:%M", at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 00:00:00 to 2024-01-01 00:15:00", "%Y-%m-%d %H:%M:%S",
                  at(jan_2024 * 1'000'000)},
        ParseCase{"01.01.2024 00:00 to 01.01.2024 00:15", "%d.%m.%Y %H:%M",
                  at(jan_2024 * 1'000'000)},
        ParseCase{"2024-01-01 00:00:00 to 00:15:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
        ParseCase{"2024-01-01 00:00:00 x", "%Y-%m-%d %H:%M:%S", std::nullopt},
        ParseCase{"2024-02-30 00:00:00", "%Y-%m-%d %H:%M:%S", std::nullopt},
        ParseCase{"13/13/2024 00:00:00", "%d/%m/%Y %H:%M:%S", std::nullopt},
        ParseCase{"2024-01-01", "%Y-%m-%d %H:%M:%S", std::nullopt},
        ParseCase{"10:00:00", "%H:%M:%S", std::nullopt}));

TEST(MayRead, IsFalseOnlyWhereTheStartOfTheFormatDoesNotReadTheStartOfTheText) {
  struct Case {
    const char* text;
    const char* format_start;
    bool may;
  };
  for (const Case& c :
       {Case{"2024-01-01 00:00:00", "%Y-%m-%d", true},
        Case{"2024-01-01 00:00:00", "%Y-%m-%d ", true},
        Case{"2024-01-01 00:00:00", "%Y-%m-%dT", false},
        Case{"2024-01-01 00:00:00", "%d/%m/%Y", false}, Case{"2024-01-01", "%Y-%m-%d ", false},
        Case{"01/02/2024 10:00", "%m/%d/%Y", true}, Case{"01/02/2024 10:00", "%Y%m%d", false},
        Case{"Jan 5, 2024", "%b %d, %Y", true}, Case{"Jan 5, 2024", "%d %b %Y", false},
        // The start of an interval reads where the whole does not.
        Case{"2024-01-01/2024-01-02", "%Y-%m-%d", true},
        Case{"2024-01-01/PT1H", "%Y-%m-%d_", false}})
    EXPECT_EQ(may_read(c.text, c.format_start), c.may) << c.text << " with " << c.format_start;
}

// Every code point between ASCII letters: found where it is a wide dash, at its first byte and
// its whole length, and nowhere else.
TEST(FindWideDash, FindsEveryWideDashAndNoOtherCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string text = "a";
    core::append_utf8(text, c);
    const std::size_t size = text.size() - 1;
    text += 'b';
    const auto dash = find_wide_dash(text);
    ASSERT_EQ(dash.has_value(), core::is_wide_dash(c)) << std::hex << static_cast<std::uint32_t>(c);
    if (dash)
      EXPECT_TRUE(dash->at == 1 && dash->size == size) << std::hex << static_cast<std::uint32_t>(c);
  }
}

// Bytes that make no character stand beside a dash without hiding it or being taken for one.
TEST(FindWideDash, ReadsPastBytesThatMakeNoCharacter) {
  struct Case {
    std::string_view text;
    std::optional<std::size_t> at;
  };
  for (const Case& c : {Case{"\xE2\x80", std::nullopt}, Case{"\xE2\xE2\x80\x93", 1},
                        Case{"\xE2\x80\xE2\x80\x94x", 2}, Case{"\x80\x93\xD6\x8A", 2},
                        Case{"\xF0\x90\xBA", std::nullopt},
                        Case{"1\xF0\x90\xBA\xAD"
                             "2",
                             1},
                        Case{"\xC3\xA9\xEF\xBC\x8D", 2}, Case{"\xED\xA0\x80\xE2\x88\x92", 3}}) {
    const auto dash = find_wide_dash(c.text);
    EXPECT_EQ(dash ? std::optional(dash->at) : std::nullopt, c.at)
        << testing::PrintToString(c.text);
  }
}

// A stamp's text tried in format after format reads in each as it reads alone, in whichever
// order the formats come: where it splits as an interval, found for the first format that asks,
// serves the formats that hold a separator and those that do not.
TEST(StampText, ReadsInEachFormatAsTheTextAlone) {
  const std::vector<std::string_view> texts = {"2024-01-01 00:00 to 2024-01-01 00:15",
                                               "01/01/2024 00:00 - 01/01/2024 00:15",
                                               "2024-01-01T00:00/2024-01-01T00:01",
                                               "2024-01-01T00:00/PT1M",
                                               "2024-01-01 00:15\u20132024-01-01 00:00",
                                               "01/01/2024 00:00\u201301/01/2024 00:15",
                                               "\u00a02024-01-01 00:00\u00a0to 2024-01-01 00:15 ",
                                               " 2024-01-01 00:00 ",
                                               "2024-01-01",
                                               "01/01/2024 00:00/01/01/2024 00:15",
                                               "0.020",
                                               "-5",
                                               "",
                                               " to ",
                                               "/",
                                               " - "};
  std::vector<std::string_view> formats = {"%Y-%m-%d %H:%M to %H",
                                           "%Y-%m-%d %H:%M",
                                           "%d/%m/%Y %H:%M",
                                           "%Y-%m-%dT%H:%M",
                                           "%Y-%m-%d %H:%M - %H",
                                           "%Y-%m-%d %H:%M\u2013%H",
                                           "%H:%M | %Y-%m-%d %H:%M | %d/%m/%Y %H:%M",
                                           "%Y-%m-%d"};
  for (int order = 0; order < 2; ++order, std::reverse(formats.begin(), formats.end()))
    for (const std::string_view text : texts)
      for (const bool iso_forms : {false, true}) {
        StampText stamp(text);
        for (const std::string_view format : formats)
          EXPECT_EQ(parse_datetime(stamp, format, iso_forms),
                    parse_datetime(text, format, iso_forms))
              << testing::PrintToString(text) << " with " << format << (iso_forms ? ", ISO" : "");
      }
}

class ParseDatetimeSeries : public LoaderTest {};

TEST_F(ParseDatetimeSeries, SlashedDatesReadDayFirstUnlessAValueForbidsIt) {
  const auto both_ways =
      parse_datetime_series(*text({"03/04/2024 10:00:00", "13/04/2024 10:00:00"}));
  EXPECT_EQ(both_ways->datetimes()[0],
            parse_datetime("2024-04-03", "%Y-%m-%d")->micros + 36'000'000'000);
  EXPECT_THROW(parse_datetime_series(*text({"13/04/2024 10:00:00", "04/13/2024 10:00:00"})),
               TimeParseError);
}

TEST_F(ParseDatetimeSeries, NullsStayNullAndEmptyColumnsParse) {
  const auto parsed = parse_datetime_series(*text({"2024-01-01 00:00:00", std::nullopt}));
  EXPECT_TRUE(parsed->is_valid(0));
  EXPECT_FALSE(parsed->is_valid(1));
  EXPECT_EQ(parse_datetime_series(*text({std::nullopt, std::nullopt}))->size(), 2u);
}

TEST_F(ParseDatetimeSeries, FailureCountsEveryFormatTriedAndQuotesTheRepairedFirstValue) {
  try {
    parse_datetime_series(*text({"2024-01-01T00:00:00"}), std::string("%d.%m.%Y"));
    FAIL();
  } catch (const TimeParseError& e) {
    EXPECT_STREQ(
        e.what(),
        "Could not parse datetime column. Tried 15 formats. Sample: '2024-01-01T00:00:00'");
  }
  try {
    parse_datetime_series(*text({"02/01/2024 02:07:09:123456PM", "junk"}));
    FAIL();
  } catch (const TimeParseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Sample: '02/01/2024 02:07:09.123456PM'"));
  }
}

TEST_F(ParseDatetimeSeries, ColonBeforeSixDigitFractionIsRepairedWhenTheFirstValueShowsIt) {
  const auto parsed = parse_datetime_series(
      *text({"02/01/2024 02:07:09:123456pm", "02/01/2024 02:07:10:000001PM"}));
  EXPECT_EQ(parsed->datetimes()[0] % 1'000'000, 123456);
  EXPECT_THROW(
      parse_datetime_series(*text({"02/01/2024 14:07:09", "02/01/2024 02:07:10:000001PM"})),
      TimeParseError);
}

// A long column reads each row as its own stamp wherever it stands: a first date alone at its
// midnight, runs of one text, nulls and unreadable cells spread over the column, each counted, the
// first named; one cell too many that does not read leaves the format for the next.
TEST_F(ParseDatetimeSeries, ALongColumnReadsEveryRowAsItsOwnStamp) {
  constexpr std::size_t rows = 300'000;
  const std::set<std::size_t> junk{70'000, 70'001, 250'000}, nulls{5, 131'072, 299'999};
  data::StringValues cells;
  data::Validity validity(rows, 1);
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t minutes = i / 8;  // eight rows a minute, within January
    if (nulls.contains(i)) validity[i] = 0;
    cells.push_back(i == 0 ? std::string("2024-01-01")
                    : junk.contains(i)
                        ? std::string("junk")
                        : fmt::format("2024-01-{:02d} {:02d}:{:02d}:00", 1 + minutes / 1440,
                                      minutes / 60 % 24, minutes % 60));
  }
  const data::ColumnPtr column = data::make_column(std::move(cells), std::move(validity));
  UnreadTexts unread;
  const auto parsed = parse_datetime_series(*column, std::string("%Y-%m-%d %H:%M:%S"), &unread);
  EXPECT_EQ(unread.count, junk.size());
  EXPECT_EQ(unread.first_row, 70'000u);
  EXPECT_EQ(unread.first_text, "junk");
  ASSERT_EQ(parsed->size(), rows);
  for (std::size_t i = 0; i < rows; ++i) {
    const bool read = !junk.contains(i) && !nulls.contains(i);
    ASSERT_EQ(parsed->is_valid(i), read) << i;
    if (read)
      ASSERT_EQ(parsed->datetimes()[i], (jan_2024 + std::int64_t{60} * (i / 8)) * 1'000'000) << i;
  }
  // Without a count of the cells that do not read, none may miss: no format reads the column.
  EXPECT_THROW(parse_datetime_series(*column, std::string("%Y-%m-%d %H:%M:%S")), TimeParseError);
}

TEST_F(ParseDatetimeSeries, StoredPreferenceListReplacesTheBuiltInOne) {
  preferences.set("datetime_formats", core::Json::array());
  try {
    parse_datetime_series(*text({"2024-01-01 00:00:00"}));
    FAIL();
  } catch (const TimeParseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Tried 0 formats"));
  }
  preferences.set("datetime_formats", core::Json::array({"%Y-%m-%d"}));
  EXPECT_EQ(parse_datetime_series(*text({"2024-01-01"}))->datetimes()[0], jan_2024 * 1'000'000);
}

// The format a column reads in, given a format of its own or none: the given one first, then the
// listed ones, then the two-digit-year forms of all of them, each tried once.
TEST_F(ParseDatetimeSeries, AGivenFormatIsTriedFirstAndItsTwoDigitYearFormAfterTheListedOnes) {
  preferences.set("datetime_formats",
                  core::Json::array({"%Y-%m-%d %H:%M:%S", "%d/%m/%Y %H:%M", "%d/%m/%y %H:%M"}));
  const struct {
    std::optional<std::string> given;
    const char* stamp;
    const char* format;
  } cases[] = {
      {std::nullopt, "24-01-02 10:00:00", "%y-%m-%d %H:%M:%S"},
      {std::nullopt, "02/01/24 10:00", "%d/%m/%y %H:%M"},
      {"%d.%m.%Y %H:%M", "02.01.24 10:00", "%d.%m.%y %H:%M"},
      {"%Y-%m-%d %H:%M:%S", "24-01-02 10:00:00", "%y-%m-%d %H:%M:%S"},
      {"%y-%m-%d %H:%M:%S", "24-01-02 10:00:00", "%y-%m-%d %H:%M:%S"},
      {"%d/%m/%Y %H:%M", "02/01/24 10:00", "%d/%m/%y %H:%M"},
  };
  for (const auto& c : cases) {
    const auto reading = series_reading(*text({c.stamp}), c.given);
    ASSERT_TRUE(reading) << c.stamp;
    EXPECT_EQ(reading->format, c.format) << c.stamp << " given " << c.given.value_or("none");
  }
  // A stamp that none reads counts the given format and the listed ones.
  try {
    parse_datetime_series(*text({"10:00"}), "%d.%m.%Y");
    FAIL();
  } catch (const TimeParseError& e) {
    EXPECT_THAT(e.what(), ::testing::HasSubstr("Tried 4 formats"));
  }
}

// A column whose stamps further down are written in other forms takes them, as few as they
// are, up to four forms and never one of dates in the other order of day and month; the stamps
// none reads are counted.
TEST_F(ParseDatetimeSeries, StampsInOtherFormsFurtherDownTakeTheirForms) {
  const struct {
    const char* what;
    std::vector<std::string> stamps;  // each row a minute on from 2024-01-01 00:00
    std::string format;               // the column's, where it takes forms
    std::size_t unread;
  } cases[] = {
      {"a row without its seconds",
       {"2024-01-01 00:00:00", "2024-01-01 00:01:00", "2024-01-01 00:02", "2024-01-01 00:03:00",
        "2024-01-01 00:04:00", "2024-01-01 00:05:00"},
       "%Y-%m-%d %H:%M:%S%.f | %Y-%m-%d %H:%M",
       0},
      {"four forms, a fifth left unread",
       {"2024-01-01 00:00:00", "2024-01-01 00:01", "2024/01/01 00:02:00", "01.01.2024 00:03",
        "20240101T000400", "2024-01-01 00:05:00", "2024-01-01 00:06:00", "2024-01-01 00:07:00",
        "2024-01-01 00:08:00", "2024-01-01 00:09:00"},
       "%Y-%m-%d %H:%M:%S%.f | %Y-%m-%d %H:%M | %Y/%m/%d %H:%M:%S%.f | %d.%m.%Y %H:%M",
       1},
      {"day first, then a date that reads month first only",
       {"2024-01-01 00:00:00", "01/01/2024 00:01:00", "2024-01-01 00:02:00", "2024-01-01 00:03:00",
        "2024-01-01 00:04:00", "01/13/2024 00:05:00"},
       "%Y-%m-%d %H:%M:%S%.f | %d/%m/%Y %H:%M:%S%.f",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    data::StringValues values;
    for (const auto& stamp : c.stamps) values.push_back(stamp);
    const data::ColumnPtr column = data::make_column(std::move(values));
    EXPECT_EQ(covering_format(*column), c.format);
    UnreadTexts unread;
    const data::ColumnPtr read = parse_datetime_series(*column, std::nullopt, &unread);
    EXPECT_EQ(unread.count, c.unread);
    for (std::size_t row = 0; row < c.stamps.size(); ++row)
      if (read->is_valid(row)) {
        EXPECT_EQ(read->datetimes()[row],
                  (jan_2024 + 60 * static_cast<std::int64_t>(row)) * 1'000'000)
            << c.stamps[row];
      }
  }
  // Too many in no form: none.
  EXPECT_EQ(covering_format(*text({"2024-01-01 00:00:00", "n/a", "--", "2024-01-01 00:03"})),
            std::nullopt);
}

// A daily log at noon written in runs of days, each run day first or month first: the parts
// start where the runs do (past a date that reads alike in both orders), a run's dates that read
// either way taken in its order wherever it meets the one before (at its start, at its end), and
// every day is read right. The column given in windows of any size finds the same parts.
TEST(DateOrderParts, EachRunOfDaysIsReadInItsOwnOrder) {
  struct Run {
    std::chrono::sys_days from;
    int days;
    bool day_first;
  };
  struct Case {
    std::string what;
    std::vector<Run> runs;
  };
  using std::chrono::December, std::chrono::January, std::chrono::February;
  const std::chrono::year y2023{2023}, y2024{2024};
  const Case cases[] = {
      {"a change between dates that read one way only",
       {{y2023 / December / 25, 35, true}, {y2024 / January / 29, 20, false}}},
      {"the earlier part ends on dates that read either way",
       {{y2024 / January / 25, 17, true}, {y2024 / February / 11, 15, false}}},
      {"the later part starts on dates that read either way",
       {{y2023 / December / 20, 12, true}, {y2024 / January / 1, 20, false}}},
      {"three parts",
       {{y2023 / December / 20, 12, true},
        {y2024 / January / 1, 20, false},
        {y2024 / January / 21, 16, true}}},
      {"the earlier part's dates all read either way",
       {{y2024 / January / 1, 9, true}, {y2024 / January / 10, 20, false}}},
      {"one order", {{y2023 / December / 20, 30, true}}},
      {"one order, its first dates read either way", {{y2024 / January / 1, 30, false}}},
  };
  const StampReading day_first{"%d/%m/%Y %H:%M", false}, month_first{"%m/%d/%Y %H:%M", false};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> stamps;
    std::vector<std::int64_t> micros;
    std::vector<DateOrderParts::Part> expected;
    for (const Run& run : c.runs) {
      expected.push_back({stamps.size(), run.day_first ? day_first : month_first});
      for (int d = 0; d < run.days; ++d) {
        const std::chrono::sys_days day = run.from + std::chrono::days(d);
        const std::chrono::year_month_day date{day};
        const unsigned month = static_cast<unsigned>(date.month()),
                       of_month = static_cast<unsigned>(date.day());
        stamps.push_back(fmt::format("{:02}/{:02}/{} 12:00", run.day_first ? of_month : month,
                                     run.day_first ? month : of_month,
                                     static_cast<int>(date.year())));
        micros.push_back((day.time_since_epoch().count() * 86'400 + 12 * 3'600) * 1'000'000);
      }
    }
    // A date that reads alike in both orders (01/01) goes with the part before it.
    for (std::size_t p = 1; p < expected.size(); ++p)
      while (stamps[expected[p].first_row].substr(0, 2) ==
             stamps[expected[p].first_row].substr(3, 2))
        ++expected[p].first_row;
    data::StringValues values;
    for (const auto& stamp : stamps) values.push_back(stamp);
    const data::ColumnPtr column = data::make_column(std::move(values));
    const auto parts = DateOrderParts::of(*column, day_first, month_first);
    for (std::size_t window = 1; window <= stamps.size(); ++window) {
      DateOrderParts::Finder finder(day_first, month_first);
      for (std::size_t first = 0; first < stamps.size(); first += window) {
        data::StringValues cells;
        for (std::size_t row = first; row < std::min(stamps.size(), first + window); ++row)
          cells.push_back(stamps[row]);
        finder.add(*data::make_column(std::move(cells)));
      }
      const auto found = std::move(finder).parts();
      ASSERT_EQ(found.has_value(), parts.has_value()) << "windows of " << window;
      if (!found) continue;
      ASSERT_EQ(found->parts().size(), parts->parts().size()) << "windows of " << window;
      for (std::size_t p = 0; p < parts->parts().size(); ++p) {
        EXPECT_EQ(found->parts()[p].first_row, parts->parts()[p].first_row)
            << "windows of " << window << ", part " << p;
        EXPECT_EQ(found->parts()[p].reading.format, parts->parts()[p].reading.format)
            << "windows of " << window << ", part " << p;
      }
      EXPECT_EQ(found->next_part_after(stamps.size() - 1), stamps.size());
    }
    if (c.runs.size() == 1) {
      EXPECT_FALSE(parts.has_value());
      continue;
    }
    ASSERT_TRUE(parts.has_value());
    ASSERT_EQ(parts->parts().size(), expected.size());
    for (std::size_t p = 0; p < expected.size(); ++p) {
      EXPECT_EQ(parts->parts()[p].first_row, expected[p].first_row) << "part " << p;
      EXPECT_EQ(parts->parts()[p].reading.format, expected[p].reading.format) << "part " << p;
    }
    UnreadTexts unread;
    const data::ColumnPtr read = parts->read(*column, unread);
    EXPECT_EQ(unread.count, 0u);
    for (std::size_t row = 0; row < stamps.size(); ++row) {
      ASSERT_TRUE(read->is_valid(row)) << stamps[row];
      EXPECT_EQ(read->datetimes()[row], micros[row]) << stamps[row];
    }
  }
}

}  // namespace
}  // namespace trazzo::loaders

namespace trazzo::loaders {
namespace {

// A column given in parts, each to its own later_part joined in order, decides as the column
// given to one: at every place the column can be cut in two and three.
TEST(DayOrMonthFirstParts, AColumnGivenInJoinedPartsDecidesAsTheWholeColumn) {
  const auto daily = [](std::initializer_list<const char*> days) {
    return std::vector<std::string>(days.begin(), days.end());
  };
  const std::string month_first = "%m/%d/%Y %H:%M: read day first, ";
  const struct {
    const char* name;
    std::vector<std::string> stamps;
    std::string decision;
  } cases[] = {
      {"a day-first log",
       daily({"30/01/2024 12:00", "31/01/2024 12:00", "01/02/2024 12:00", "02/02/2024 12:00"}),
       "day first"},
      {"a month-first log, day 13",
       daily({"01/11/2024 12:00", "01/12/2024 12:00", "01/13/2024 12:00", "01/14/2024 12:00"}),
       month_first + "'01/13/2024 12:00' is no date"},
      {"month first, days up to 12, steps decide",
       daily({"01/10/2024 12:00", "01/11/2024 12:00", "01/12/2024 12:00"}),
       month_first + "the time jumps by up to 31 days at once, month first by 1 day"},
      {"day first goes back",
       daily({"01/05/2024 12:00", "02/01/2024 12:00", "02/03/2024 12:00", "02/04/2024 12:00"}),
       month_first + "time goes back"},
      {"both go back",
       daily({"05/01/2024 12:00", "06/01/2024 12:00", "01/02/2024 12:00", "02/01/2024 12:00",
              "02/02/2024 12:00"}),
       "day first"},
      {"neither reads", daily({"01/02/2024 12:00", "13/13/2024 12:00", "01/03/2024 12:00"}),
       "day first"},
      {"an ISO stamp after the first",
       daily({"01/02/2024 12:00", "2024-01-03 12:00", "01/04/2024 12:00", "01/05/2024 12:00"}),
       "day first"},
  };
  const auto decided = [](const DayOrMonthFirst& order) {
    const auto taken = order.month_first();
    return taken ? taken->format + ": " + taken->why : std::string("day first");
  };
  for (const auto& c : cases) {
    DayOrMonthFirst whole("%d/%m/%Y %H:%M", "%m/%d/%Y %H:%M", false);
    for (const auto& stamp : c.stamps) whole.add(stamp);
    EXPECT_EQ(decided(whole), c.decision) << c.name;
    const std::size_t n = c.stamps.size();
    for (std::size_t a = 1; a < n; ++a)
      for (std::size_t b = a; b <= n; ++b) {
        DayOrMonthFirst joined("%d/%m/%Y %H:%M", "%m/%d/%Y %H:%M", false);
        DayOrMonthFirst second = joined.later_part(), third = joined.later_part();
        for (std::size_t i = 0; i < n; ++i)
          (i < a ? joined : i < b ? second : third).add(c.stamps[i]);
        joined.join(second);
        joined.join(third);
        EXPECT_EQ(decided(joined), decided(whole)) << c.name << ", cut at " << a << " and " << b;
      }
  }
}

}  // namespace
}  // namespace trazzo::loaders
