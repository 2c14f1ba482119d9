#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "loaders/csv_loader.hpp"
#include "loaders/time_column_dialog.hpp"
#include "support/load_outcome.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using test::numbers;
using test::text;
using ::testing::ElementsAre;

std::vector<std::string> labels_only(const ColumnLabels& labels) {
  std::vector<std::string> out;
  for (const auto& [label, column] : labels) out.push_back(label);
  return out;
}

TEST(DialogLabels, EveryColumnGetsItsOwnLabel) {
  EXPECT_THAT(labels_only(column_labels({"", "a", " a", " "})),
              ElementsAre("(unnamed 1)", "a", "a [3]", "(unnamed 4)"));
  EXPECT_THAT(labels_only(column_labels({"Time", "\"Time\"", "Time "})),
              ElementsAre("Time", "Time [2]", "Time [3]"));
  EXPECT_THAT(labels_only(column_labels({"a", "b", "c", "d", ROW_NUMBER})),
              ElementsAre("a", "b", "c", "d", std::string(ROW_NUMBER) + " [5]"));
  EXPECT_THAT(labels_only(column_labels({"a [3]", "a", "a"})),
              ElementsAre("a [3]", "a", "a [3] [3]"));
}

TEST(DialogLabels, LikelyTimeColumnsComeFirst) {
  const data::Dataset sample({{"Time", numbers({1})}, {"Value", numbers({2})}});
  EXPECT_THAT(ordered_items(sample, column_labels(sample.names()), std::string("Value")),
              ElementsAre("Value", "Time", ROW_NUMBER));
  const data::Dataset plain({{"a", numbers({1})}, {"b", numbers({2})}});
  EXPECT_THAT(ordered_items(plain, column_labels(plain.names()), std::nullopt),
              ElementsAre(ROW_NUMBER, "a", "b"));
}

TEST(DialogText, ShorteningAndCellTexts) {
  EXPECT_EQ(shorten("abc"), "abc");
  EXPECT_EQ(shorten(std::string(29, 'x')), std::string(25, 'x') + "...");
  EXPECT_EQ(shorten("µµµµµµµµµµµµµµµµµµµµµ", 20), "µµµµµµµµµµµµµµµµµ...");
  const auto cells = numbers({1234567.891, 999999.5, 123456.7, 0.00001, 3.0});
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < cells->size(); ++i) shown.push_back(preview_cell_text(*cells, i));
  EXPECT_THAT(shown, ElementsAre("1.23457e+06", "1e+06", "123457", "1e-05", "3"));
  const auto words = text({"007", "12:30:00", std::string(25, 'w'), std::nullopt});
  EXPECT_EQ(preview_cell_text(*words, 0), "7");
  EXPECT_EQ(preview_cell_text(*words, 1), "12:30:00");
  EXPECT_EQ(preview_cell_text(*words, 2), std::string(17, 'w') + "...");
  EXPECT_EQ(preview_cell_text(*words, 3), "");
}

class DescribeTime : public test::LoaderTest {
 protected:
  trazzo::test::TempFolder folder;
};

TEST_F(DescribeTime, DateColumnsSayWhenTheyStart) {
  const data::Dataset sample({{"t", text({"2024-03-05 13:45:10.1239"})},
                              {"n", numbers({1})},
                              {"e", text({std::nullopt})}});
  EXPECT_EQ(describe_time(sample, TimeChoice("t")), "Starts 05 Mar 2024 13:45:10.123");
  EXPECT_EQ(describe_time(sample, TimeChoice("n")), "");
  EXPECT_EQ(describe_time(sample, TimeChoice()), "");
  EXPECT_EQ(describe_time(sample, TimeChoice("e")), "Column 'e' has no usable time values");
  // Slash dates read as the load reads them: a regular month-first log (read day first it would
  // jump a month at midnight) and its day-first twin, both from 2 January.
  const data::Dataset log(
      {{"month first",
        text({"1/2/2022 0:00", "1/2/2022 12:00", "1/3/2022 0:00", "1/3/2022 12:00"})},
       {"day first",
        text({"02/01/2022 00:00", "02/01/2022 12:00", "03/01/2022 00:00", "03/01/2022 12:00"})}});
  for (const char* column : {"month first", "day first"})
    EXPECT_EQ(describe_time(log, TimeChoice(column, "%d/%m/%Y %H:%M")),
              "Starts 02 Jan 2022 00:00:00.000")
        << column;
}

// The question about a file with dates beside times of day offers the two read together, with
// where they start, as the load reads them (a CSV file on a 12-hour clock, a Parquet file).
TEST_F(DescribeTime, DatesBesideTimesOfDayStartWhereTheLoadDoes) {
  const auto path = folder.path() / "meter.csv";
  std::ofstream(path) << "Site,Date,Start Time,kWh\nA,03/04/2024,12:15 AM,1\nA,03/04/2024,"
                         "12:30 AM,2\nA,03/04/2024,1:00 PM,3\n";
  CSVLoader loader(path);
  const TimeColumnRequired question = trazzo::test::question(loader.load_normal());
  EXPECT_EQ(describe_time(*question.sample, TimeChoice("Date Start Time")),
            "Starts 03 Apr 2024 00:15:00.000");
}

// Before Load, the question says what the load would tell of the time axis a column makes: many
// rows at one time (a blank cell keeps its row), or a time that goes back.
TEST_F(DescribeTime, ColumnsSayWhereTheirTimeStandsStillOrGoesBack) {
  const data::Dataset sample(
      {{"Date", text({"2024-01-02", "", "2024-01-02", "2024-01-02", "2024-01-03"})},
       {"Year", numbers({2024, 2024, 2023, 2025, 2026})},
       {"Time", text({"2024-01-02 00:00:00", "2024-01-02 00:30:00", "", "2024-01-02 01:00:00",
                      "2024-01-02 01:30:00"})}});
  EXPECT_EQ(describe_time_axis(sample, TimeChoice("Date", "%Y-%m-%d")),
            "2 rows have the time of the row before them, up to 3 rows at one time, the first at "
            "data row 3 (2024-01-02 00:00:00)");
  EXPECT_EQ(describe_time_axis(sample, TimeChoice("Year")),
            "The time goes back at 1 row(s), the first at data row 3 (2023.0 after 2024.0)");
  EXPECT_EQ(describe_time_axis(sample, TimeChoice("Time")), "");
  EXPECT_EQ(describe_time_axis(sample, TimeChoice()), "");
  // A stamp that no format reads among stamps that one reads: named, its row without a time.
  const data::Dataset odd_row({{"Time", text({"2024-01-02 00:00:00", "", "n/a",
                                              "2024-01-02 01:00:00", "2024-01-02 01:30:00"})}});
  EXPECT_EQ(describe_time_axis(odd_row, TimeChoice("Time")),
            "1 row(s) whose time no format reads have no time stamp, the first at data row 3 "
            "('n/a')");
  // A typical year's months from years of their own: read as one year, as the load reads it.
  const data::Dataset typical_year(
      {{"Time", text({"2005-01-31 23:00:00", "1998-02-01 00:00:00", "1998-02-01 01:00:00",
                      "2011-03-01 01:00:00"})}});
  EXPECT_EQ(describe_time_axis(typical_year, TimeChoice("Time")),
            "Its rows are a typical year, its months taken from the years 1998 to 2011, and were "
            "read as the year 2005");
}

TEST_F(DescribeTime, RememberedFormatsExtendTheBuiltInList) {
  remember_format("%d.%m.%Y");
  EXPECT_EQ(core::preferences().get("datetime_formats").size(), 15u);
  remember_format("%d.%m.%Y");
  EXPECT_EQ(core::preferences().get("datetime_formats").size(), 15u);
}

}  // namespace
}  // namespace trazzo::loaders
