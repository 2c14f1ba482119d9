#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "live/csv_recorder.hpp"
#include "support/temp_home.hpp"

namespace trazzo::live {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(CsvRecording, ValuesUseTenSignificantDigitsAndNaNIsEmpty) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {59.99, "59.99"},
      {230000.0, "230000"},
      {1234567890.0, "1234567890"},
      {12345678901.0, "1.23456789e+10"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {123.456789012345, "123.456789"},
      {0.1 + 0.2, "0.3"},
      {NaN, ""},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_csv_value(value), text) << value;
}

TEST(CsvRecording, OffsetLabelsRoundToWholeMinutes) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "UTC"},           {-0.0, "UTC"},
      {39600.0, "UTC+11:00"}, {-12600.0, "UTC-03:30"},
      {19800.0, "UTC+05:30"}, {20700.0, "UTC+05:45"},
      {30.0, "UTC+00:00"},    {90.0, "UTC+00:02"},
      {-1.0, "UTC-00:00"},    {360000.0, "UTC+100:00"},
  };
  for (const auto& [offset, label] : cases) EXPECT_EQ(offset_label(offset), label) << offset;
}

TEST(CsvRecording, TimesAreUtcRoundedToTheMicrosecond) {
  EXPECT_EQ(format_utc(1700000000.02), "2023-11-14 22:13:20.020000");
  EXPECT_EQ(format_utc(0.0), "1970-01-01 00:00:00.000000");
  EXPECT_EQ(format_utc(-0.5), "1969-12-31 23:59:59.500000");
  EXPECT_EQ(format_utc(1.9999996), "1970-01-01 00:00:02.000000");
  EXPECT_THROW(format_utc(NaN), std::out_of_range);
  EXPECT_THROW(format_utc(1e20), std::out_of_range);
}

TEST(CsvRecording, WritesTheHeaderAndRowsOfTheWorkedExample) {
  test::TempFolder dir;
  const auto path = (dir.path() / "rec.csv").string();
  test::write_file(path, "old content that must go\n");
  {
    CsvRecorder rec(path, {"VA mag", "FREQ"}, 36000);
    rec.write(1709294400.0, std::vector<double>{132001.5, 50.01});
    rec.write(1709294400.02, std::vector<double>{NaN, 49.999});
    EXPECT_EQ(rec.rows(), 2);
    rec.close();
    EXPECT_TRUE(rec.closed());
    rec.write(1709294401.0, std::vector<double>{1, 2});
    rec.close();
    EXPECT_EQ(rec.rows(), 2);
  }
  EXPECT_EQ(test::read_file(path),
            "Time (UTC+10:00),VA mag,FREQ\n"
            "2024-03-01 22:00:00.000000,132001.5,50.01\n"
            "2024-03-01 22:00:00.020000,,49.999\n");
}

TEST(CsvRecording, NamesWithCommasAndAllNaNRows) {
  test::TempFolder dir;
  const auto path = (dir.path() / "rec.csv").string();
  {
    CsvRecorder rec(path, {"a,b", "c;d"});
    rec.write(0.0, std::vector<double>{NaN, NaN});
    // A snapshot skips its gap rows (all NaN) but keeps partly missing rows.
    const std::vector<double> t{1.0, 2.0, 3.0};
    const std::vector<double> data{1, NaN, NaN, 4, NaN, 6};
    rec.write_snapshot(10, t, data);
    const std::vector<double> frac{0.5};
    rec.write_block(20, frac, std::vector<double>{7, 8});
  }
  EXPECT_EQ(test::read_file(path),
            "Time (UTC),a;b,c;d\n"
            "1970-01-01 00:00:00.000000,,\n"
            "1970-01-01 00:00:11.000000,1,4\n"
            "1970-01-01 00:00:13.000000,,6\n"
            "1970-01-01 00:00:20.500000,7,8\n");
}

TEST(CsvRecording, AFileThatCannotBeCreatedFailsTheConstructor) {
  EXPECT_THROW(CsvRecorder("/nonexistent-folder/x.csv", {"a"}), std::system_error);
}

TEST(CsvRecording, AWriteFailureClosesTheRecordingAndKeepsTheError) {
  CsvRecorder rec("/dev/full", {"a"});
  rec.write(5.0, std::vector<double>{1});  // the first row is flushed: the device is full
  EXPECT_FALSE(rec.error().empty());
  EXPECT_TRUE(rec.closed());
  rec.write(6.0, std::vector<double>{1});
  EXPECT_LE(rec.rows(), 1);
}

}  // namespace
}  // namespace trazzo::live
