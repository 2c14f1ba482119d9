#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "formats/excel/number_format.hpp"

namespace trazzo::formats::excel {
namespace {

TEST(NumberFormat, TellsTheKindOfAFormatCode) {
  const struct {
    const char* code;
    CellKind kind;
  } cases[] = {
      {"General", CellKind::Number},
      {"0.00", CellKind::Number},
      {"#,##0.00 \"kV\"", CellKind::Number},
      {"0.00E+00", CellKind::Number},
      {"[Red]0.00;[Blue]-0.00", CellKind::Number},
      {"0 \"days\"", CellKind::Number},
      {"0\\d", CellKind::Number},
      {"yyyy-mm-dd", CellKind::Date},
      {"[$-409]mmmm d, yyyy", CellKind::Date},
      {"DD.MM.YYYY", CellKind::Date},
      {"mmm-yy", CellKind::Date},
      {"yyyy-mm-dd hh:mm:ss", CellKind::DateTime},
      {"dd/mm/yyyy h:mm AM/PM", CellKind::DateTime},
      {"hh:mm:ss.000", CellKind::TimeOfDay},
      {"h:mm AM/PM", CellKind::TimeOfDay},
      {"[h]:mm:ss", CellKind::Duration},
      {"[mm]:ss", CellKind::Duration},
      {"yyyy-mm-dd;@", CellKind::Date},
      {"0.00;yyyy", CellKind::Number},
      {"", CellKind::Number},
      {"\"unterminated", CellKind::Number},
      {"[unterminated", CellKind::Number},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kind_of_format_code(c.code), c.kind) << c.code;
  }
}

TEST(NumberFormat, KnowsTheBuiltInDateFormats) {
  EXPECT_EQ(kind_of_builtin_format(0), CellKind::Number);
  EXPECT_EQ(kind_of_builtin_format(10), CellKind::Number);
  EXPECT_EQ(kind_of_builtin_format(14), CellKind::Date);
  EXPECT_EQ(kind_of_builtin_format(20), CellKind::TimeOfDay);
  EXPECT_EQ(kind_of_builtin_format(21), CellKind::TimeOfDay);
  EXPECT_EQ(kind_of_builtin_format(22), CellKind::DateTime);
  EXPECT_EQ(kind_of_builtin_format(46), CellKind::Duration);
  EXPECT_EQ(kind_of_builtin_format(49), CellKind::Number);
}

TEST(NumberFormat, ConvertsSerialsOfBothDateSystems) {
  const double jan1_1900 = -2'208'988'800.0;
  const struct {
    double serial;
    DateSystem system;
    double seconds;
  } cases[] = {
      {1.0, DateSystem::Excel1900, jan1_1900},
      {59.0, DateSystem::Excel1900, jan1_1900 + 58 * 86'400.0},  // 1900-02-28
      {61.0, DateSystem::Excel1900, jan1_1900 + 59 * 86'400.0},  // 1900-03-01
      {45'296.5, DateSystem::Excel1900, 1'704'456'000.0},        // 2024-01-05 12:00
      {0.5, DateSystem::Excel1900, jan1_1900 - 43'200.0},        // 12:00 on 1899-12-31
      {0.0, DateSystem::Excel1904, -2'082'844'800.0},            // 1904-01-01
      {43'834.5, DateSystem::Excel1904, 1'704'456'000.0},
      {45'296.0 + 10.0 / 24.0, DateSystem::Excel1900, 1'704'448'800.0},  // exactly 10:00
  };
  for (const auto& c : cases) {
    const auto seconds = serial_to_epoch_seconds(c.serial, c.system);
    ASSERT_TRUE(seconds) << c.serial;
    EXPECT_DOUBLE_EQ(*seconds, c.seconds) << c.serial;
  }
  for (double outside : {-1.0, 3e6, std::numeric_limits<double>::infinity(), std::nan("")}) {
    EXPECT_FALSE(serial_to_epoch_seconds(outside, DateSystem::Excel1900)) << outside;
  }
}

TEST(NumberFormat, StylesTurnNumbersIntoDatesOnlyWithinTheCalendar) {
  CellStyles styles;
  styles.add_style(0);
  styles.add_style(164);  // the custom code may come after the style using it
  styles.add_style(14);
  styles.add_format_code(164, "[h]:mm");
  EXPECT_EQ(styles.number_cell(0, 2.5).kind, CellKind::Number);
  EXPECT_EQ(styles.number_cell(1, 1.5).kind, CellKind::Duration);
  EXPECT_DOUBLE_EQ(styles.number_cell(1, 1.5).number, 129'600.0);
  EXPECT_EQ(styles.number_cell(2, 45'296.0).kind, CellKind::Date);
  EXPECT_EQ(styles.number_cell(2, 1e300).kind, CellKind::Number);
  EXPECT_EQ(styles.number_cell(99, 45'296.0).kind, CellKind::Number);
}

// An elapsed time is more than a clock shows past the span of its first bracketed unit: a day
// for hours (24:00:00 is still a clock's end of day), an hour for minutes, a minute for seconds.
TEST(NumberFormat, ElapsedTimesPastWhatAClockShowsAreMarked) {
  const struct {
    const char* code;
    double seconds;
    bool past_a_clock;
  } cases[] = {
      {"[h]:mm:ss", 86'400, false}, {"[h]:mm:ss", 86'401, true}, {"[h]:mm:ss", -90, true},
      {"[mm]:ss", 3'599, false},    {"[mm]:ss", 3'600, true},    {"[m]:ss", 7'050, true},
      {"[ss]", 59, false},          {"[ss]", 60, true},
  };
  for (const auto& c : cases) {
    CellStyles styles;
    styles.add_format_code(164, c.code);
    styles.add_style(164);
    const Cell cell = styles.number_cell(0, c.seconds / 86'400.0);
    EXPECT_EQ(cell.kind, CellKind::Duration) << c.code;
    EXPECT_EQ(cell.past_a_clock, c.past_a_clock) << c.code << " " << c.seconds;
  }
}

// A time-of-day cell is seconds since midnight of the time it shows, whatever day its serial
// also holds; 08:00 and 08:01 are 60 s apart. A time past its day that is no date (24:00:00,
// 36:00:00 at the end of an export's day) keeps its days.
TEST(NumberFormat, TimesOfDayAreSecondsSinceMidnight) {
  CellStyles styles;
  styles.add_style(21);  // h:mm:ss
  const struct {
    double serial;
    double seconds;
  } cases[] = {
      {8.0 / 24, 28'800.0}, {8.0 / 24 + 1.0 / 1440, 28'860.0},          {45'296.0 + 0.5, 43'200.0},
      {0.999'999'999, 0.0}, {(10 * 3600 + 0.25) / 86'400.0, 36'000.25}, {1.0, 86'400.0},
      {1.5, 129'600.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.serial);
    const Cell cell = styles.number_cell(0, c.serial);
    EXPECT_EQ(cell.kind, CellKind::TimeOfDay);
    EXPECT_DOUBLE_EQ(cell.number, c.seconds);
  }
  EXPECT_EQ(styles.number_cell(0, -0.5).kind, CellKind::Number);
}

TEST(NumberFormat, ParsesIsoDates) {
  EXPECT_EQ(parse_iso_date_time("2024-01-05")->kind, CellKind::Date);
  EXPECT_DOUBLE_EQ(parse_iso_date_time("2024-01-05")->number, 1'704'412'800.0);
  EXPECT_EQ(parse_iso_date_time("2024-01-05T10:00:00.25Z")->kind, CellKind::DateTime);
  EXPECT_DOUBLE_EQ(parse_iso_date_time("2024-01-05 10:00:00.25")->number, 1'704'448'800.25);
  EXPECT_DOUBLE_EQ(parse_iso_date_time("2024-01-05T10:00")->number, 1'704'448'800.0);
  for (const char* bad : {"", "2024", "2024-02-30", "2024-01-05T25:00", "2024-01-05T10",
                          "2024-01-05x", "05.01.2024"}) {
    EXPECT_FALSE(parse_iso_date_time(bad)) << bad;
  }
}

TEST(CellText, ShowsEachKindOfCell) {
  const struct {
    Cell cell;
    const char* text;
  } cases[] = {
      {{CellKind::Empty, 0.0, {}}, ""},
      {{CellKind::Number, 1.0, {}}, "1"},
      {{CellKind::Number, -3.5, {}}, "-3.5"},
      {{CellKind::Number, 0.1, {}}, "0.1"},
      {{CellKind::Number, 1e21, {}}, "1000000000000000000000"},
      {{CellKind::String, 0.0, "x y"}, "x y"},
      {{CellKind::Error, 0.0, "#DIV/0!"}, "#DIV/0!"},
      {{CellKind::Boolean, 1.0, {}}, "true"},
      {{CellKind::Boolean, 0.0, {}}, "false"},
      {{CellKind::Date, 1'704'412'800.0, {}}, "2024-01-05"},
      {{CellKind::DateTime, 1'704'448'800.0, {}}, "2024-01-05 10:00:00"},
      {{CellKind::DateTime, 1'704'448'800.25, {}}, "2024-01-05 10:00:00.250"},
      {{CellKind::DateTime, -2'209'032'000.0, {}}, "1899-12-31 12:00:00"},
      {{CellKind::TimeOfDay, 28'800.0, {}}, "08:00:00"},
      {{CellKind::TimeOfDay, 36'000.25, {}}, "10:00:00.250"},
      {{CellKind::Duration, 95'400.0, {}}, "26:30:00"},
      {{CellKind::Duration, -90.0, {}}, "-00:01:30"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cell_text(c.cell), c.text);
  }
  EXPECT_EQ(cell_text({CellKind::Duration, 1e300, {}}), cell_text({CellKind::Number, 1e300, {}}));
}

}  // namespace
}  // namespace trazzo::formats::excel
