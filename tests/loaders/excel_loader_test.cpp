#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/logging.hpp"
#include "formats/excel/xls_writer.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/excel/zip_writer.hpp"
#include "formats/parquet/writer.hpp"
#include "loaders/excel_loader.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/registry.hpp"
#include "support/load_outcome.hpp"
#include "support/peak_memory.hpp"
#include "support/temp_home.hpp"
#include "test_support.hpp"

namespace trazzo::loaders {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using trazzo::test::datasets;
using Rows = std::vector<std::vector<std::string>>;

TEST(SheetStructure, RowsAreClassifiedByShape) {
  const auto counts = [](std::vector<std::string> row) {
    const auto c = ExcelLoader::classify_row(row);
    return std::vector<int>{c.numeric, c.datetimes, c.text};
  };
  EXPECT_EQ(counts({"", "None", "NULL", "null"}), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(counts({"12", "-3.5", "1e-3", "1_000", "nan", "INF"}), (std::vector<int>{6, 0, 0}));
  EXPECT_EQ(counts({"3,14", "50%", "0x1A", "12 kV"}), (std::vector<int>{0, 0, 4}));
  EXPECT_EQ(counts({"2024-01-05 10:00:00", "05/01/2024 09:30", "2024-01-05T10:00",
                    "10:15 on 5.1.24", "1.2.3 at 4:56"}),
            (std::vector<int>{0, 5, 0}));
  EXPECT_EQ(counts({"2024-01-05", "10:15 on", "05/01/2024", "Run at 9:05", "192.168.0.1",
                    "2024-01-05 1:5"}),
            (std::vector<int>{0, 0, 6}));
  // A date with its time of day in the next cell is one date-time.
  EXPECT_EQ(counts({"2024-01-05", "10:15", "3"}), (std::vector<int>{1, 1, 0}));
}

TEST(SheetStructure, DataStartAndHeaderRows) {
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"Test report", "", ""},
                                                  {"Time", "Voltage", "Status"},
                                                  {"s", "kV", ""},
                                                  {"2024-01-05 10:00:00", "11.2", "OK"}}),
            3u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"Time", "V"}, {"0", "1.5"}, {"1", "1.6"}}), 1u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"1", "2"}, {"a", "b"}, {"3", "4"}, {"5", "6"}}),
            2u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"a", "b"}, {"1", "2"}}), 1u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"Time", "1", "2"}, {"0", "5", "6"}}), 0u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"a"}, {"b"}}), std::nullopt);
  // Date cells are stamps: a daily log with a text column starts at its first row of them; a
  // heading of a date cell and a day's total above the names does not.
  const std::vector<bool> date_first{true, false, false};
  EXPECT_EQ(ExcelLoader::find_data_start_row(
                Rows{{"Date", "Site", "V"}, {"2024-03-04", "A", "1"}, {"2024-03-05", "A", "2"}},
                {{}, date_first, date_first}),
            1u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"Day", "2024-03-04", "Total", "41"},
                                                  {},
                                                  {"Date", "Site", "V", ""},
                                                  {"2024-03-04", "A", "1", ""},
                                                  {"2024-03-05", "A", "2", ""}},
                                             {{false, true, false, false},
                                              {},
                                              {},
                                              {true, false, false, false},
                                              {true, false, false, false}}),
            3u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{}), std::nullopt);
  // Rows of more texts than numbers start where they read as the rows below them.
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"Site", "", ""},
                                                  {"n", "name", "state"},
                                                  {"1", "pump", "on"},
                                                  {"2", "fan", "off"},
                                                  {"3", "pump", "on"}}),
            2u);
  EXPECT_EQ(ExcelLoader::find_data_start_row(Rows{{"n", "name", "state"}, {"pump", "on", "x"}}),
            std::nullopt);
  EXPECT_EQ(ExcelLoader::find_header_row(
                Rows{{"Test report", "", "", ""}, {"Time", "V", "I", "P"}, {"s", "kV", "A", "MW"}}),
            1u);
  EXPECT_EQ(
      ExcelLoader::find_header_row(Rows{{"Report", "Site A", "", ""}, {"Time", "V", "I", "P"}}), 1u)
      << "a title row is passed over for the fuller names row under it";
  EXPECT_EQ(ExcelLoader::find_header_row(Rows{{"Time", "V", "I"}, {"", "kV", "A"}}), 0u);
  EXPECT_EQ(ExcelLoader::find_header_row(Rows{{"Time", "V", "", "P"}, {"s", "kV", "A", "MW"}}), 0u)
      << "a names row with a blank cell stays the names over its fuller units row";
  EXPECT_EQ(ExcelLoader::find_header_row(Rows{{"", "V", "I", "P"}, {"s", "kV", "A", "MW"}}), 0u);
  EXPECT_EQ(ExcelLoader::find_header_row(
                Rows{{"Site North", "Feeder 4", "Daily", ""}, {"Time", "V", "I", "P"}}),
            1u)
      << "a title's cells run on from the first column";
  EXPECT_EQ(ExcelLoader::find_header_row(Rows{{"", ""}}), std::nullopt);
  EXPECT_EQ(ExcelLoader::find_header_row(Rows{}), std::nullopt);
}

TEST(SheetStructure, ColumnNamesAreCleanAndUnique) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(ExcelLoader::column_names({"Time", "V [kV]", "P/Q", "Temp °C"}, 4),
            (Names{"Time", "V [kV]", "P_Q", "Temp _C"}));
  EXPECT_EQ(ExcelLoader::column_names({"Time"}, 3), (Names{"Time", "column_1", "column_2"}));
  EXPECT_EQ(ExcelLoader::column_names({"a", "b", "c"}, 2), (Names{"a", "b"}));
  EXPECT_EQ(ExcelLoader::column_names({"a", "a", "a"}, 3), (Names{"a", "a_1", "a_2"}));
  EXPECT_EQ(ExcelLoader::column_names({"U", "u"}, 2), (Names{"U", "u"}));
  EXPECT_EQ(ExcelLoader::column_names({"a_", "_a"}, 2), (Names{"a", "a_1"}));
  EXPECT_EQ(ExcelLoader::column_names({"a", "a", "a_1"}, 3), (Names{"a", "a_1", "a_1_1"}))
      << "never a repeated name";
  EXPECT_EQ(ExcelLoader::column_names({"None", "NULL", "%", ""}, 4),
            (Names{"column_0", "column_1", "column_2", "column_3"}));
  EXPECT_EQ(ExcelLoader::column_names({"#1", "\"Voltage\"", "it's"}, 3),
            (Names{"1", "Voltage", "its"}));
  EXPECT_EQ(ExcelLoader::column_names({"µs", "Spannung Ü", "m²", "V-", "(x)", "a.b"}, 6),
            (Names{"µs", "Spannung Ü", "m²", "V-", "(x)", "a.b"}));
}

class ExcelLoading : public test::LoaderTest {
 protected:
  std::filesystem::path save(const std::string& name,
                             const formats::excel::fixtures::XlsbWriter& writer) {
    const auto bytes = writer.build();
    const auto path = folder.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    test::keep_fixture_copy(path);
    return path;
  }
  static void numeric_sheet(formats::excel::fixtures::XlsbSheetWriter& sheet,
                            const std::string& first) {
    sheet.row(0).text(0, first).text(1, "Time").text(2, "V");
    for (std::uint32_t r = 1; r <= 3; ++r)
      sheet.row(r).real(0, r).real(1, r * 0.5).real(2, r * 10.0);
  }
  trazzo::test::TempFolder folder;
};

TEST_F(ExcelLoading, EveryWorkbookTypeLoadsItsDataSheets) {
  for (const char* name : {"openpyxl_plant.xlsx", "libreoffice_plant.xlsx",
                           "libreoffice_plant.xlsm", "libreoffice_plant.xls"}) {
    SCOPED_TRACE(name);
    warnings.clear();
    const std::filesystem::path path = std::filesystem::path(TRAZZO_TEST_DATA_DIR) / "excel" / name;
    ExcelLoader loader(path);
    EXPECT_FALSE(loader.supports_lazy_loading());
    const data::LoadResult result = load_with_time_column(loader);
    const std::string stem = path.stem().string();
    ASSERT_THAT(result.filename_list,
                ElementsAre(stem + "_Data", stem + "_Formats", stem + "_Offset"));
    const data::Dataset& sheet = *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_THAT(sheet.column("__index__").float64(), ElementsAre(0.0, 1.25, 2.0));
    EXPECT_THAT(sheet.column("Voltage").float32(), ElementsAre(11.2f, -3.5f, 1e-7f));
    EXPECT_TRUE(result.metadata_list->at(0)->is_datetime());
    // Its date (2024-01-05) and the time of day beside it (10:15:30) give the time; beside
    // them a duration and date-times in 64-bit seconds, the date-times counted from that time.
    const data::Dataset& formats = *std::get<data::EagerDataset>(result.df_list[1]).table;
    const double time_of_day = 10 * 3600.0 + 15 * 60.0 + 30.0;
    EXPECT_EQ(result.metadata_list->at(1)->start_time(), 1'704'412'800.0 + time_of_day);
    EXPECT_FALSE(formats.contains("time"));
    EXPECT_THAT(formats.column("duration").float64(), ElementsAre(26 * 3600.0 + 30 * 60.0));
    EXPECT_THAT(formats.column("dotted").float64(),
                ElementsAre(-(4 * 86'400.0 + 60.0) - time_of_day));
    EXPECT_THAT(formats.column("builtin").float64(), ElementsAre(-time_of_day));
    EXPECT_THAT(warnings, ::testing::Contains(path.filename().string() +
                                              " - Formats: the dates of 'date' and the times of "
                                              "day of 'time' beside them were read together as "
                                              "the time"));
    EXPECT_EQ(loader.get_format_info()["sheets"],
              (nlohmann::ordered_json{"Data", "Formats", "Offset"}));
    // A grid that starts away from A1, each of its rows with one cell: the row without an x
    // keeps its y, unstamped.
    const data::Dataset& offset = *std::get<data::EagerDataset>(result.df_list[2]).table;
    EXPECT_THAT(
        offset.column("__index__").float64(),
        ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), std::vector<double>{1.0, NAN}));
    EXPECT_THAT(offset.column("y").float32(), ::testing::Pointwise(::testing::NanSensitiveFloatEq(),
                                                                   std::vector<float>{NAN, 2.0f}));
    EXPECT_THAT(warnings, ::testing::Not(Contains(HasSubstr("sheets not loaded"))));
  }
}

TEST_F(ExcelLoading, EachUnclearSheetIsAskedOnceAndTheWorkbookReadOnce) {
  formats::excel::fixtures::XlsbWriter writer;
  numeric_sheet(writer.sheet("S1"), "Index");
  numeric_sheet(writer.sheet("S2"), "Index");
  numeric_sheet(writer.sheet("S3"), "Index");
  const auto path = save("two.xlsb", writer);
  ExcelLoader loader(path);
  std::vector<std::string> asked;
  const data::LoadResult result = load_with_time_column(loader, [&](const TimeColumnRequired& q) {
    asked.push_back(*q.key);
    if (*q.key == "S2") return SKIP;
    return q.suggestion;
  });
  EXPECT_THAT(asked, ElementsAre("S1", "S2", "S3"));
  EXPECT_THAT(result.filename_list, ElementsAre("two_S1", "two_S3"));
  EXPECT_THAT(std::get<data::EagerDataset>(result.df_list[0]).table->column("__index__").float64(),
              ElementsAre(0.5, 1.0, 1.5));
  std::filesystem::remove(path);
  EXPECT_EQ(datasets(loader.load()).filename_list.size(), 2u)
      << "finished sheets are kept on the loader";
}

// A sheet whose time is in a form that is not read, beside its only column of numbers, is left
// out of an unattended load, saying why, while the other sheets load; where none loads, the
// workbook's one refusal says why of each.
TEST_F(ExcelLoading, ASheetWhoseTimeFormIsNotReadIsLeftOutSayingWhy) {
  const auto unread_time = [](formats::excel::fixtures::XlsbSheetWriter& sheet) {
    sheet.row(0).text(0, "Time").text(1, "V");
    for (std::uint32_t r = 1; r <= 3; ++r)
      sheet.row(r).text(0, fmt::format("2024-03-04 00h3{}", r)).real(1, r * 10.0);
  };
  const std::string why =
      "The first column 'Time' looks like times, but its form ('2024-03-04 00h31') is not one "
      "that is read; as the time, 'V', the only column of numbers, would leave no data column.";
  const struct {
    const char* what;
    std::vector<std::string> unread, loaded;  // the sheets
    std::vector<std::string> errors, warnings;
  } cases[] = {
      {"alone", {"Meter"}, {}, {"book.xlsb: " + why + " Nothing was loaded."}, {}},
      {"beside a sheet that loads",
       {"Meter"},
       {"Log"},
       {},
       {"book.xlsb: sheet 'Meter' was not loaded: " + why}},
      {"two such sheets",
       {"Meter", "Feeder"},
       {},
       {"book.xlsb: no sheet was loaded. Sheet 'Feeder': " + why + " Sheet 'Meter': " + why},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    warnings.clear();
    errors.clear();
    formats::excel::fixtures::XlsbWriter writer;
    for (const auto& sheet : c.unread) unread_time(writer.sheet(sheet));
    for (const auto& sheet : c.loaded) numeric_sheet(writer.sheet(sheet), "Index");
    ExcelLoader loader(save("book.xlsb", writer));
    const data::LoadResult result = load_with_time_column(loader);
    std::vector<std::string> loaded;
    for (const auto& sheet : c.loaded) loaded.push_back("book_" + sheet);
    EXPECT_EQ(result.filename_list, loaded);
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// Date-time, time-of-day and duration cells keep every second: date-times count from the
// sheet's first time stamp, times of day from midnight, durations are seconds.
TEST_F(ExcelLoading, DateTimeTimeOfDayAndDurationColumnsKeepTheirSeconds) {
  formats::excel::fixtures::XlsbWriter writer;
  writer.number_format(164, "yyyy-mm-dd hh:mm:ss");
  const std::uint32_t stamp = writer.style(164), clock = writer.style(21),
                      elapsed = writer.style(46);
  const double day = 45'296.0;  // 2024-01-05
  const double second = 1.0 / 86'400.0;
  auto& sheet = writer.sheet("Log");
  sheet.row(0).text(0, "Time").text(1, "Switched").text(2, "Clock").text(3, "Run").text(4, "V");
  const double clocks[] = {8.0 / 24, 8.0 / 24 + 60 * second, 8.0 / 24 + 61 * second};
  for (std::uint32_t r = 0; r < 3; ++r) {
    const double time = day + 8.0 / 24 + r * second;
    sheet.row(r + 1)
        .real(0, time, stamp)
        .real(1, time + r * second, stamp)
        .real(2, clocks[r], clock)
        .real(3, (1.5 + r) * second, elapsed)
        .real(4, r * 10.0);
  }
  const auto path = save("log.xlsb", writer);
  ExcelLoader loader(path);
  const data::LoadResult result = load_with_time_column(loader);
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
  EXPECT_THAT(table.column("__index__").float64(), ElementsAre(0.0, 1.0, 2.0));
  EXPECT_THAT(table.column("Switched").float64(), ElementsAre(0.0, 2.0, 4.0));
  EXPECT_THAT(table.column("Clock").float64(), ElementsAre(28'800.0, 28'860.0, 28'861.0));
  EXPECT_THAT(table.column("Run").float64(), ElementsAre(1.5, 2.5, 3.5));
  EXPECT_THAT(table.column("V").float32(), ElementsAre(0.0f, 10.0f, 20.0f));
  EXPECT_TRUE(warnings.empty());
}

TEST_F(ExcelLoading, DataBelowTheScannedRowsIsReported) {
  formats::excel::fixtures::XlsbWriter writer;
  auto& low = writer.sheet("Low");
  for (std::uint32_t r = 0; r < 35; ++r) low.row(r).text(0, "title line " + std::to_string(r));
  low.row(35).text(0, "Time").text(1, "V");
  for (std::uint32_t r = 36; r < 40; ++r) low.row(r).real(0, r).real(1, 1.0);
  numeric_sheet(writer.sheet("Good"), "Time");
  const auto path = save("low.xlsb", writer);
  const data::LoadResult result = datasets(ExcelLoader(path).load());
  EXPECT_THAT(result.filename_list, ElementsAre("low_Good"));
  EXPECT_THAT(warnings,
              ElementsAre("low.xlsb: sheets not loaded: 'Low' (no data row in its first 30 rows)"));
}

// A sheet whose only column of numbers is its time, beside text, says that its one other column
// is the time.
TEST_F(ExcelLoading, ASheetOfATimeBesideTextSaysItsTimeIsTheOnlyOtherColumn) {
  formats::excel::fixtures::XlsbWriter writer;
  auto& log = writer.sheet("Log");
  log.row(0).text(0, "Time").text(1, "Site");
  for (std::uint32_t r = 1; r <= 3; ++r) log.row(r).real(0, r).text(1, "north");
  numeric_sheet(writer.sheet("Good"), "Time");
  const data::LoadResult result = datasets(ExcelLoader(save("site.xlsb", writer)).load());
  EXPECT_THAT(result.filename_list, ElementsAre("site_Good"));
  EXPECT_THAT(warnings,
              ElementsAre("site.xlsb - Log: Could not convert 1 column(s) to numeric: Site",
                          "site.xlsb: sheets not loaded: 'Log' (No columns could be "
                          "processed successfully; the only other column, 'Time', is "
                          "the time)"));
}

// A sheet whose rows hold a time and no number beside it says so where no sheet loads, on both
// paths: a lone time column, or dates beside texts only; time cells beside a text and a number
// are rows of data, but no time axis without a date before them (as their text twins are not):
// the sheet is left out, told; a sheet whose names stand again among its rows says it has no
// column of numbers alone.
TEST_F(ExcelLoading, ASheetOfTimesWithoutNumbersSaysWhyItHoldsNoData) {
  const struct {
    const char* what;
    std::vector<const char*> names;
    std::string refusal;  // none: the sheet loads, or is left out
    std::size_t sheets = 1;
  } cases[] = {
      {"a lone time column", {"Time"}, "'Log' (its only column, 'Time', is the time)"},
      {"dates beside texts only",
       {"Date", "Site", "Note"},
       "'Log' (its columns beside the time hold no numbers)"},
      {"time cells beside a text and a number", {"Clock", "Site", "V"}, "", 0},
      // Each day's table under its own line of names, as a utility's download is saved.
      {"the names again among the rows",
       {"Time", "V"},
       "'Log' (no column holds numbers alone in its first 200 rows)"},
  };
  for (const auto& c : cases)
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(fmt::format("{}, {}", c.what, lazy ? "on demand" : "eager"));
      errors.clear();
      formats::excel::fixtures::XlsbWriter writer;
      const std::uint32_t date = writer.style(22),
                          clock = writer.style(21);  // m/d/yyyy h:mm, h:mm:ss
      auto& sheet = writer.sheet("Log");
      for (std::uint32_t col = 0; col < c.names.size(); ++col) sheet.row(0).text(col, c.names[col]);
      for (std::uint32_t r = 1; r <= 40; ++r) {
        auto& row = sheet.row(r);
        if (c.names.back() == std::string("V") && c.names.size() == 2 && r == 20) {
          for (std::uint32_t col = 0; col < c.names.size(); ++col) row.text(col, c.names[col]);
          continue;
        }
        if (c.names.front() == std::string("Clock"))
          row.real(0, r / 1440.0, clock);
        else
          row.real(0, 45'000 + r / 24.0, date);
        for (std::uint32_t col = 1; col < c.names.size(); ++col)
          if (c.names[col] == std::string("V"))
            row.real(col, r * 1.5);
          else
            row.text(col, "feeder " + std::to_string(col));
      }
      const auto path = save("log.xlsb", writer);
      preferences.set("lazy_load_threshold_mb", lazy ? -1 : 200);
      ExcelLoader loader(path);
      std::string refused;
      try {
        EXPECT_EQ(load_with_time_column(loader).df_list.size(), c.sheets);
      } catch (const std::exception& e) {
        refused = e.what();
      }
      EXPECT_EQ(refused,
                c.refusal.empty() ? "" : "No valid data sheets found in Excel file: " + c.refusal);
    }
}

// A small file with cells far apart spans a grid of 8190 x 8190 (1.1 GB when every cell of
// the span took room); the sheet and the loaded table take room for the cells present.
TEST_F(ExcelLoading, SparseSheetsOfAWideSpanTakeMemoryForTheirCells) {
  namespace fx = formats::excel::fixtures;
  const auto column_letters = [](std::size_t column) {
    std::string letters;
    for (++column; column > 0; column = (column - 1) / 26)
      letters.insert(letters.begin(), char('A' + (column - 1) % 26));
    return letters;
  };
  const std::string far = column_letters(8189) + "8190";
  const auto bytes = fx::xlsx_package(fx::worksheet(
      R"(<row r="1"><c r="A1"><v>0</v></c><c r="B1"><v>1.5</v></c></row><row r="2"><c r="A2"><v>1</v></c></row>)"
      R"(<row r="8190"><c r="A8190"><v>8189</v></c><c r=")" +
      far + R"("><v>7</v></c></row>)"));
  const auto path = folder.path() / "corners.xlsx";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));

  const trazzo::test::PeakMemory memory;
  ExcelLoader loader(path);
  const data::LoadResult result = load_with_time_column(loader);
  EXPECT_LT(memory.grown_mb(), trazzo::test::memory_ceiling_mb(150.0));
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
  // Without a names row its columns are named by their places, from 1.
  EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "column_2", "column_8190"}));
  ASSERT_EQ(table.row_count(), 3u);  // rows without a time are left out
  EXPECT_EQ(table.column("column_2").float32()[0], 1.5f);
  EXPECT_EQ(table.column("column_8190").float32()[2], 7.0f);
}

// A cell text of 50 MB, far past what a workbook cell holds, leaves its sheet out (the reason
// goes to the log), without taking many times its size while it is read.
TEST_F(ExcelLoading, HugeCellTextLeavesItsSheetOutWithinBoundedMemory) {
  namespace fx = formats::excel::fixtures;
  const auto path = folder.path() / "long_text.xlsx";
  {
    const auto bytes = fx::xlsx_package(fx::worksheet(
        R"(<row r="1"><c r="A1"><v>0</v></c><c r="B1"><v>1</v></c></row><row r="2"><c r="A2"><v>1</v></c>)"
        R"(<c r="B2" t="inlineStr"><is><t>)" +
        std::string(50 << 20, 'x') + "</t></is></c></row>"));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> logged;
  const core::ScopedLogObserver observer(
      [&](const core::LogRecord& record) { logged.emplace_back(record.message); });
  const trazzo::test::PeakMemory memory;
  // The message, which the toast shows, says why the sheet was left out.
  EXPECT_THAT([&] { ExcelLoader(path).load(); },
              ::testing::ThrowsMessage<std::invalid_argument>(::testing::AllOf(
                  ::testing::StartsWith("No valid data sheets found in Excel file: 'S' ("),
                  ::testing::HasSubstr("a cell text runs past 262144 bytes"))));
  EXPECT_LT(memory.grown_mb(), trazzo::test::memory_ceiling_mb(40.0));
  EXPECT_THAT(logged,
              ::testing::Contains(::testing::HasSubstr("a cell text runs past 262144 bytes")));
}

// A time of day reads as the time the cell shows in either date system, also when a writer of a
// 1904 workbook stores it on the day before that system's first day, eagerly and lazily.
TEST_F(ExcelLoading, TimesOfDayReadAsShownInEitherDateSystem) {
  const struct {
    const char* what;
    bool system_1904;
    double time_serial;
  } cases[] = {
      {"1900", false, 47'100.0 / 86'400.0},
      {"1904", true, 47'100.0 / 86'400.0},
      {"1904, a time stored before its first day", true, 47'100.0 / 86'400.0 - 1'462.0},
  };
  for (const auto& c : cases) {
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (lazy ? ", lazy" : ", eager"));
      formats::excel::fixtures::XlsbWriter writer;
      if (c.system_1904) writer.use_1904_dates();
      const std::uint32_t date_time = writer.style(22);  // m/d/yy h:mm
      const std::uint32_t clock = writer.style(18);      // h:mm AM/PM
      const std::uint32_t elapsed = writer.style(46);    // [h]:mm:ss
      auto& sheet = writer.sheet("Log");
      sheet.row(0).text(0, "Time").text(1, "Clock").text(2, "Elapsed").text(3, "V");
      for (std::uint32_t r = 1; r <= 3; ++r)
        sheet.row(r)
            .real(0, 43'834.0 + r / 24.0, date_time)
            .real(1, c.time_serial, clock)
            .real(2, r / 24.0, elapsed)
            .real(3, r);
      ExcelLoader loader(save("clock.xlsb", writer));
      const data::LoadResult result = datasets(lazy ? loader.load_lazy() : loader.load_normal());
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
      EXPECT_THAT(table.column("__index__").float64(), ElementsAre(0.0, 3600.0, 7200.0));
      for (const double seconds : table.column("Clock").float64())
        EXPECT_NEAR(seconds, 47'100.0, 1e-3);
      EXPECT_THAT(table.column("Elapsed").float64(), ElementsAre(3600.0, 7200.0, 10'800.0));
    }
  }
}

// Title, report and units rows above a sheet's table, as portals and loggers export them: the
// channels are named from the names row, never from a title; one answer however it is loaded.
TEST_F(ExcelLoading, TitleAndUnitsRowsAboveTheTableLeaveTheNamesRowTheNames) {
  const struct {
    const char* what;
    Rows rows;  // a cell that reads as a number is written as one
    std::vector<std::string> names;
    std::vector<double> time;
    std::vector<float> first_channel;
    std::string told = {};  // the warning, for a table below rows of its own
  } sheets[] = {
      {"an inverter portal's daily report",
       {{"Dummy Site"},
        {"report type", "Daily Report"},
        {},
        {"Time", "PV", "Load"},
        {"0", "1.5", "2"},
        {"900", "1.75", "3"}},
       {"__index__", "PV", "Load"},
       {0, 900},
       {1.5f, 1.75f},
       "report.xlsb: the table of sheet 'Report' seems to start at row 4; the rows above it were "
       "left out"},
      {"a units row",
       {{"Time", "V", "I"}, {"s", "kV", "A"}, {"0", "11", "2"}, {"1", "12", "3"}},
       {"__index__", "V", "I"},
       {0, 1},
       {11, 12},
       "report.xlsb: sheet 'Report': row 2 (s, kV, A) was taken for units under the names and "
       "left out"},
      {"a title over a wide table",
       {{"Report", "Site A"}, {"Time", "V", "I", "P"}, {"0", "1", "2", "3"}, {"1", "4", "5", "6"}},
       {"__index__", "V", "I", "P"},
       {0, 1},
       {1, 4},
       "report.xlsb: the table of sheet 'Report' seems to start at row 2; the rows above it were "
       "left out"},
      // Rows that end in an empty cell under a named column.
      {"a title row, two empty rows and the names row",
       {{"Logger export XYZ"}, {}, {}, {"t", "a", "b", "c"}, {"0", "0", "0"}, {"1", "1", "1"}},
       {"__index__", "a", "b"},
       {0, 1},
       {0, 1},
       "report.xlsb: the table of sheet 'Report' seems to start at row 4; the rows above it were "
       "left out"},
      // A title as full as a names row that leaves the time column unnamed.
      {"a title row as full as the names row",
       {{"Dummy Site", "report type", "Daily Report", "2024-07-01"},
        {},
        {},
        {"", "E1", "E2", "E3", "E4"},
        {"0", "1", "2", "3", "4"},
        {"900", "5", "6", "7", "8"}},
       {"__index__", "E1", "E2", "E3", "E4"},
       {0, 900},
       {1, 5},
       "report.xlsb: the table of sheet 'Report' seems to start at row 4; the rows above it were "
       "left out"},
      // A title of more cells than the table has columns, standing apart from it.
      {"a title row wider than its table",
       {{"Dummy Site", "report type", "Daily Report"},
        {},
        {"Time", "PV"},
        {"0", "1.5"},
        {"900", "1.75"}},
       {"__index__", "PV"},
       {0, 900},
       {1.5f, 1.75f},
       "report.xlsb: the table of sheet 'Report' seems to start at row 3; the rows above it were "
       "left out"},
      // The same title right above the names, which name the time column.
      {"a title row wider than its table right above the names",
       {{"Dummy Site", "report type", "Daily Report"},
        {"Time", "PV"},
        {"0", "1.5"},
        {"900", "1.75"}},
       {"__index__", "PV"},
       {0, 900},
       {1.5f, 1.75f},
       "report.xlsb: the table of sheet 'Report' seems to start at row 2; the rows above it were "
       "left out"},
      {"a names row with a blank cell over a full units row",
       {{"Time", "V", "", "P"}, {"s", "kV", "A", "MW"}, {"0", "1", "2", "3"}, {"1", "4", "5", "6"}},
       {"__index__", "V", "column_2", "P"},
       {0, 1},
       {1, 4},
       "report.xlsb: sheet 'Report': row 2 (s, kV, A, MW) was taken for units under the names and "
       "left out"},
  };
  for (const auto& sheet : sheets) {
    SCOPED_TRACE(sheet.what);
    formats::excel::fixtures::XlsbWriter writer;
    auto& cells = writer.sheet("Report");
    for (std::uint32_t r = 0; r < sheet.rows.size(); ++r) {
      auto& row = cells.row(r);
      for (std::uint32_t c = 0; c < sheet.rows[r].size(); ++c) {
        const std::string& text = sheet.rows[r][c];
        if (text.empty()) continue;
        if (text.find_first_not_of("0123456789.") == std::string::npos)
          row.real(c, std::stod(text));
        else
          row.text(c, text);
      }
    }
    const auto path = save("report.xlsb", writer);
    for (const bool lazy : {false, true}) {
      SCOPED_TRACE(lazy ? "lazy" : "eager");
      warnings.clear();
      ExcelLoader loader(path);
      const data::LoadResult result = datasets(lazy ? loader.load_lazy() : loader.load_normal());
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
      EXPECT_EQ(table.names(), sheet.names);
      EXPECT_THAT(table.column("__index__").float64(), ::testing::ElementsAreArray(sheet.time));
      EXPECT_THAT(table.column(sheet.names[1]).float32(),
                  ::testing::ElementsAreArray(sheet.first_channel));
      EXPECT_EQ(warnings, sheet.told.empty() ? std::vector<std::string>{}
                                             : std::vector<std::string>{sheet.told});
    }
  }
}

// Calendar columns give the time together: read so, and said, as for a CSV file.
TEST_F(ExcelLoading, ATimeSpreadOverCalendarColumnsIsReadTogether) {
  formats::excel::fixtures::XlsbWriter writer;
  auto& cells = writer.sheet("Hourly");
  const std::vector<std::string> names = {"Year", "Month", "Day", "Hour", "GHI"};
  for (std::uint32_t c = 0; c < names.size(); ++c) cells.row(0).text(c, names[c]);
  for (std::uint32_t r = 1; r <= 3; ++r) {
    const std::vector<double> values = {2020, 1, 1, static_cast<double>(r - 1), 5.0 * r};
    for (std::uint32_t c = 0; c < values.size(); ++c) cells.row(r).real(c, values[c]);
  }
  ExcelLoader loader(save("hourly.xlsb", writer));
  const data::LoadResult result = load_with_time_column(loader);
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
  EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "GHI"}));
  EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'577'836'800.0);
  EXPECT_THAT(table.column("__index__").float64(), ElementsAre(0, 3600, 7200));
  EXPECT_THAT(warnings,
              ElementsAre("hourly.xlsb: the time is spread over the columns 'Year', 'Month', "
                          "'Day', 'Hour', which were read together as the time"));
}

// A sheet of one column of rising numbers is the data against the row number, as in CSV and
// Parquet files, and said.
TEST_F(ExcelLoading, ALoneRisingColumnIsTheDataAgainstTheRowNumber) {
  formats::excel::fixtures::XlsbWriter writer;
  auto& cells = writer.sheet("Meter");
  cells.row(0).text(0, "Energy");
  for (std::uint32_t r = 1; r <= 3; ++r) cells.row(r).real(0, 10.0 * r);
  ExcelLoader loader(save("meter.xlsb", writer));
  const data::LoadResult result = load_with_time_column(loader);
  ASSERT_EQ(result.df_list.size(), 1u);
  const data::Dataset& t = *std::get<data::EagerDataset>(result.df_list[0]).table;
  EXPECT_EQ(t.names(), (std::vector<std::string>{"__index__", "Energy"}));
  EXPECT_EQ(t.column("Energy").float32()[2], 30.0f);
  EXPECT_THAT(warnings, ElementsAre("meter.xlsb: 'Energy', the only column, rises as a time "
                                    "would, but it was read as the data, against the row number"));
}

// Dates written as text cells take the one reading of text dates that CSV and Parquet take:
// month first, said, where read day first they would jump a month at each midnight or a stamp
// would be no date; day first otherwise.
TEST_F(ExcelLoading, TextDatesReadOnTheirRealDates) {
  const auto stamps = [](int rows, int step_minutes, bool month_first) {
    std::vector<std::string> out;
    for (int i = 0; i < rows; ++i) {
      const int minutes = i * step_minutes;
      const int day = 2 + minutes / 1440, hour = minutes % 1440 / 60, minute = minutes % 60;
      out.push_back(month_first ? fmt::format("01/{:02}/2022 {:02}:{:02}:00", day, hour, minute)
                                : fmt::format("{:02}/01/2022 {:02}:{:02}:00", day, hour, minute));
    }
    return out;
  };
  const std::string told =
      "warning: dates.xlsb: the dates of 'Time' were read month first "
      "(%m/%d/%Y %H:%M:%S%.f): read day first, ";
  const struct {
    const char* what;
    std::vector<std::string> stamps;
    double start, step;
    std::string messages;
  } sheets[] = {
      // Three days every 6 hours, every day 12 or less.
      {"a regular month-first log", stamps(9, 360, true), 1641081600, 21600,
       told + "the time jumps by up to 30.2 days at once, month first by 6 h\n"},
      // Its day-first twin, 2 to 4 January: read month first it would jump a month a day.
      {"its day-first twin", stamps(9, 360, false), 1641081600, 21600, ""},
      // Every 15 minutes from 2 January: the first day over 12 comes after the first rows.
      {"a day over 12 far down", stamps(1200, 15, true), 1641081600, 900,
       told + "'01/13/2022 00:00:00' is no date\n"},
      // Two-digit years, year first over three days, as for a CSV file.
      {"two-digit years year first",
       {"24/07/20 21:00:00", "24/07/21 21:00:00", "24/07/22 21:00:00"},
       1721509200,
       86400,
       "warning: dates.xlsb: the years of 'Time' are written with two digits and were read as "
       "1969 to 2068 (%y/%m/%d %H:%M:%S%.f: '24/07/20 21:00:00' is 2024-07-20 21:00:00)\n"},
      // The same without seconds, six-hourly over ten days: the format the question offers.
      {"two-digit years year first without seconds",
       [] {
         std::vector<std::string> out;
         for (int i = 0; i < 40; ++i)
           out.push_back(fmt::format("24-07-{:02} {:02}:00", 1 + i / 4, 6 * (i % 4)));
         return out;
       }(),
       1719792000, 21600,
       "warning: dates.xlsb: the years of 'Time' are written with two digits and were read as "
       "1969 to 2068 (%y-%m-%d %H:%M: '24-07-01 00:00' is 2024-07-01 00:00:00)\n"},
  };
  for (const auto& sheet : sheets) {
    SCOPED_TRACE(sheet.what);
    formats::excel::fixtures::XlsbWriter writer;
    auto& cells = writer.sheet("Log");
    cells.row(0).text(0, "Time").text(1, "P");
    for (std::uint32_t r = 0; r < sheet.stamps.size(); ++r)
      cells.row(r + 1).text(0, sheet.stamps[r]).real(1, r);
    ExcelLoader loader(save("dates.xlsb", writer));
    warnings.clear();
    const data::LoadResult result = load_with_time_column(loader);
    ASSERT_EQ(result.df_list.size(), 1u);
    const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), sheet.start);
    const auto time = table.column("__index__").float64();
    ASSERT_EQ(time.size(), sheet.stamps.size());
    EXPECT_EQ(time[1] - time[0], sheet.step);
    EXPECT_EQ(time.back(), sheet.step * static_cast<double>(time.size() - 1));
    std::string messages;
    for (const auto& warning : warnings) messages += "warning: " + warning + "\n";
    EXPECT_EQ(messages, sheet.messages);
  }
}

// A cell of a sheet written in each workbook format: a number shown as a date, a time of day,
// an elapsed time or as it is, or a text.
struct SheetCell {
  enum Shown : std::uint16_t {
    Plain = 0,
    Date = 14,
    Clock = 21,
    Elapsed = 46,
    Laps = 164  // [mm]:ss, a format of the workbook's own
  };            // built-in formats but the last
  double number = 0;
  Shown shown = Plain;
  std::string text = {};  // a text cell when not empty
  bool none = false;      // no cell: the sheet leaves it empty
};
SheetCell date_cell(double serial) { return {serial, SheetCell::Date}; }
SheetCell clock_cell(double seconds) { return {seconds / 86'400.0, SheetCell::Clock}; }
SheetCell elapsed_cell(double seconds) { return {seconds / 86'400.0, SheetCell::Elapsed}; }
SheetCell laps_cell(double seconds) { return {seconds / 86'400.0, SheetCell::Laps}; }
SheetCell text_cell(std::string text) { return {0, SheetCell::Plain, std::move(text)}; }
SheetCell number_cell(double number) { return {number}; }
SheetCell no_cell() { return {.none = true}; }
using SheetRows = std::vector<std::vector<SheetCell>>;

// The sheet "S" of `rows` as an .xlsx, .xlsb or .xls workbook (`extension`).
std::vector<std::uint8_t> workbook_of(const std::string& extension, const SheetRows& rows) {
  namespace fx = formats::excel::fixtures;
  const SheetCell::Shown shown[] = {SheetCell::Plain, SheetCell::Date, SheetCell::Clock,
                                    SheetCell::Elapsed, SheetCell::Laps};
  const std::string laps = "[mm]:ss";
  const auto style = [&](SheetCell::Shown s) {
    return static_cast<std::uint16_t>(std::find(std::begin(shown), std::end(shown), s) - shown);
  };
  if (extension == ".xlsx") {
    std::string styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" +
        fmt::format(R"(<numFmts count="1"><numFmt numFmtId="{}" formatCode="{}"/></numFmts>)",
                    std::uint16_t{SheetCell::Laps}, laps) +
        fmt::format(R"(<cellXfs count="{}">)", std::size(shown));
    for (const auto s : shown) styles += fmt::format(R"(<xf numFmtId="{}"/>)", std::uint16_t{s});
    styles += "</cellXfs></styleSheet>";
    std::string xml;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      xml += fmt::format(R"(<row r="{}">)", r + 1);
      for (std::size_t c = 0; c < rows[r].size(); ++c) {
        const SheetCell& cell = rows[r][c];
        if (cell.none) continue;
        const std::string at = fmt::format("{}{}", char('A' + c), r + 1);
        xml += cell.text.empty() ? fmt::format(R"(<c r="{}" s="{}"><v>{}</v></c>)", at,
                                               style(cell.shown), cell.number)
                                 : fmt::format(R"(<c r="{}" t="str"><v>{}</v></c>)", at, cell.text);
      }
      xml += "</row>";
    }
    return fx::xlsx_package(fx::worksheet(xml), "", styles);
  }
  if (extension == ".xlsb") {
    fx::XlsbWriter writer;
    writer.number_format(SheetCell::Laps, laps);
    std::uint32_t styles[std::size(shown)];
    for (std::size_t s = 0; s < std::size(shown); ++s) styles[s] = writer.style(shown[s]);
    auto& sheet = writer.sheet("S");
    for (std::uint32_t r = 0; r < rows.size(); ++r) {
      auto& row = sheet.row(r);
      for (std::uint32_t c = 0; c < rows[r].size(); ++c) {
        const SheetCell& cell = rows[r][c];
        if (cell.none) continue;
        if (cell.text.empty())
          row.real(c, cell.number, styles[style(cell.shown)]);
        else
          row.text(c, cell.text);
      }
    }
    return writer.build();
  }
  std::string globals =
      fx::biff_record(0x041E, fx::le16(SheetCell::Laps) + fx::biff_string(laps, 2));
  for (const auto s : shown)
    globals += fx::biff_record(0x00E0, fx::le16(0) + fx::le16(s) + std::string(16, '\0'));
  std::string cells;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const SheetCell& cell = rows[r][c];
      if (cell.none) continue;
      const std::string at = fx::le16(static_cast<std::uint16_t>(r)) +
                             fx::le16(static_cast<std::uint16_t>(c)) + fx::le16(style(cell.shown));
      cells += cell.text.empty() ? fx::biff_record(0x0203, at + fx::le64(cell.number))
                                 : fx::biff_record(0x0204, at + fx::biff_string(cell.text, 2));
    }
  return fx::compound_file(fx::biff_workbook(globals, {{"S", cells}}));
}

// A workbook loaded on one path (lazily or not), a question about a sheet's time column answered
// with its suggestion (a format the preferences lack is asked about, as for a CSV file).
data::LoadResult load_answering(ExcelLoader& loader, bool lazy) {
  for (int asked = 0;; ++asked) {
    LoadOutcome outcome = lazy ? loader.load_lazy() : loader.load_normal();
    const auto* question = std::get_if<TimeColumnRequired>(&outcome);
    if (!question || asked == 2) return datasets(std::move(outcome));
    loader.time.choices[question->key] = question->suggestion;
  }
}

// Solar-resource services and typical-year files give the date and the time of day in two
// columns, as cells or as text: each row's stamp is the two together, exact, told as for a CSV
// file, in every workbook format and on both paths. A cell that is no time of day costs its
// row only, told; a column that is no time of day stays a column of its own.
TEST_F(ExcelLoading, DatesWithTimesOfDayBesideThemGiveOneStampPerRow) {
  constexpr double jan_1 = 43'831.0;  // 2020-01-01
  constexpr double jan_1_unix = 1'577'836'800.0;
  const std::string joined =
      "the dates of 'Date' and the times of day of 'Time' beside them were read together as the "
      "time";
  const struct {
    const char* what;
    std::vector<std::pair<SheetCell, SheetCell>> date_and_time;
    std::vector<std::string> names;
    double start;
    std::vector<double> time;
    bool joined;
    std::vector<std::string> also_told = {};
  } sheets[] = {
      {"date cells and time cells",
       {{date_cell(jan_1), clock_cell(1800)},
        {date_cell(jan_1), clock_cell(3600)},
        {date_cell(jan_1), clock_cell(86'370.5)},
        {date_cell(jan_1 + 1), clock_cell(0)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 1800,
       {0, 1800, 84'570.5, 84'600},
       true},
      {"text dates and text times",
       {{text_cell("01.01.2020"), text_cell("00:30")},
        {text_cell("01.01.2020"), text_cell("01:00")},
        {text_cell("02.01.2020"), text_cell("00:00")}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 1800,
       {0, 1800, 84'600},
       true},
      {"text times to a fraction of a second",
       {{text_cell("2020-01-01"), text_cell("00:00:00.25")},
        {text_cell("2020-01-01"), text_cell("12:00:00.5")},
        {text_cell("2020-01-01"), text_cell("23:59:30.5")}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 0.25,
       {0, 43'200.25, 86'370.25},
       true},
      {"24:00, the end of a day",
       {{text_cell("31.12.2019"), text_cell("23:00")},
        {text_cell("31.12.2019"), text_cell("24:00")},
        {text_cell("01.01.2020"), text_cell("01:00")}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix - 3600,
       {0, 3600, 7200},
       true,
       {"solar.xlsx: 1 row(s) whose time of day in 'Time' is from 24:00:00 to 24:59:59, a clock "
        "that ends its days at 24:00, read as the first hour of the next day, the first at row 3: "
        "'31.12.2019 24:00'"}},
      {"text dates and time cells",
       {{text_cell("01.01.2020"), clock_cell(3600)}, {text_cell("01.01.2020"), clock_cell(7200)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 3600,
       {0, 3600},
       true},
      {"date cells and text times",
       {{date_cell(jan_1), text_cell("01:00")}, {date_cell(jan_1), text_cell("02:00")}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 3600,
       {0, 3600},
       true},
      {"a time column with a text that is no time of day",
       {{date_cell(jan_1), clock_cell(3600)},
        {date_cell(jan_1 + 1), text_cell("n/a")},
        {date_cell(jan_1 + 2), clock_cell(3600)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 3600,
       {0, NAN, 172'800},
       true,
       {"solar.xlsx: 1 row(s) whose date or time of day does not read have no time stamp, the "
        "first at row 3: '2020-01-02 n/a'"}},
      {"a negative time cell among time cells",
       {{date_cell(jan_1), clock_cell(3600)},
        {date_cell(jan_1), clock_cell(-3600)},
        {date_cell(jan_1), clock_cell(7200)},
        {date_cell(jan_1), clock_cell(10'800)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 3600,
       {0, NAN, 3600, 7200},
       true,
       {"solar.xlsx: 1 row(s) whose date or time of day does not read have no time stamp, the "
        "first at row 3: '2020-01-01 -0.041666666666666664'"}},
      // An export's last reading at the end of its day, and a time past it.
      {"time cells of 24:00:00 and 36:00:00",
       {{date_cell(jan_1 - 1), clock_cell(82'800)},
        {date_cell(jan_1 - 1), clock_cell(86'400)},
        {date_cell(jan_1 - 1), clock_cell(129'600)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix - 3600,
       {0, 3600, 46'800},
       true},
      {"12-hour text times",
       {{text_cell("01.01.2020"), text_cell("12:00 AM")},
        {text_cell("01.01.2020"), text_cell("12:15 AM")},
        {text_cell("01.01.2020"), text_cell("1:00 PM")}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix,
       {0, 900, 46'800},
       true},
      // A whole column of elapsed times, each within a day, is the times of day as its CSV
      // twin's 1:00:00 is.
      {"elapsed times, each within a day",
       {{date_cell(jan_1), elapsed_cell(3600)},
        {date_cell(jan_1 + 1), elapsed_cell(7200)},
        {date_cell(jan_1 + 2), elapsed_cell(1800)}},
       {"__index__", "GHI", "DNI"},
       jan_1_unix + 3600,
       {0, 90'000, 171'000},
       true},
      {"an elapsed time past a day",
       {{date_cell(jan_1), elapsed_cell(3600)},
        {date_cell(jan_1 + 1), elapsed_cell(95'400)},
        {date_cell(jan_1 + 2), elapsed_cell(7200)}},
       {"__index__", "Time", "GHI", "DNI"},
       jan_1_unix,
       {0, 86'400, 172'800},
       false,
       {"solar.xlsx: 'Time' holds elapsed times past a day ('26:30:00'): read as seconds, not "
        "joined to the dates of 'Date'"}},
  };
  for (const auto& sheet : sheets) {
    SheetRows rows = {{text_cell("Date"), text_cell("Time"), text_cell("GHI"), text_cell("DNI")}};
    std::vector<float> ghi;  // of every row, a row without a stamp too
    for (std::size_t r = 0; r < sheet.date_and_time.size(); ++r) {
      const float value = 10.0f * static_cast<float>(r);
      ghi.push_back(value);
      rows.push_back({sheet.date_and_time[r].first, sheet.date_and_time[r].second,
                      number_cell(value), number_cell(r + 0.5)});
    }
    for (const std::string extension : {".xlsx", ".xlsb", ".xls"}) {
      const auto bytes = workbook_of(extension, rows);
      const auto path = folder.path() / ("solar" + extension);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(std::string(sheet.what) + ", " + extension + (lazy ? ", lazy" : ", eager"));
        warnings.clear();
        ExcelLoader loader(path);
        const data::LoadResult result = load_answering(loader, lazy);
        ASSERT_EQ(result.df_list.size(), 1u);
        const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
        EXPECT_EQ(table.names(), sheet.names);
        EXPECT_EQ(result.metadata_list->at(0)->start_time(), sheet.start);
        EXPECT_THAT(table.column("__index__").float64(),
                    ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), sheet.time));
        EXPECT_THAT(table.column("GHI").float32(), ElementsAreArray(ghi));
        std::vector<std::string> told;
        if (sheet.joined) told.push_back("solar" + extension + ": " + joined);
        for (std::string also : sheet.also_told) {
          if (const auto at = also.find(".xlsx"); at != std::string::npos)
            also.replace(at, 5, extension);
          told.push_back(also);
        }
        EXPECT_EQ(warnings, told);
      }
    }
  }
}

// Beside a column of dates, a time of day that does not follow it is a channel, told, and laps
// whose minutes pass an hour are durations, in every workbook format and on both paths.
TEST_F(ExcelLoading, ATimeOfDayApartFromItsDatesAndLapsPastAnHourAreChannels) {
  constexpr double jan_1 = 43'831.0;  // 2020-01-01
  const struct {
    const char* what;
    SheetRows rows;
    std::string table;
    std::string told;
  } sheets[] = {
      {"a time of day apart from its dates",
       {{text_cell("Date"), text_cell("Site"), text_cell("Time"), text_cell("V")},
        {date_cell(jan_1), text_cell("S1"), clock_cell(900), number_cell(1)},
        {date_cell(jan_1 + 1), text_cell("S1"), clock_cell(4500), number_cell(2)},
        {date_cell(jan_1 + 2), text_cell("S1"), clock_cell(900), number_cell(3)}},
       "__index__,Time,V\n0,900,1\n86400,4500,2\n172800,900,3\n",
       "'Time' of times of day kept as seconds of the day, not joined to the dates"},
      {"laps to 117:30",
       {{text_cell("Date"), text_cell("Lap"), text_cell("V")},
        {date_cell(jan_1), laps_cell(0), number_cell(1)},
        {date_cell(jan_1 + 1), laps_cell(3525), number_cell(2)},
        {date_cell(jan_1 + 2), laps_cell(7050), number_cell(3)}},
       "__index__,Lap,V\n0,0,1\n86400,3525,2\n172800,7050,3\n",
       "'Lap'"},
  };
  for (const auto& sheet : sheets)
    for (const std::string extension : {".xlsx", ".xlsb", ".xls"}) {
      const auto bytes = workbook_of(extension, sheet.rows);
      const auto path = folder.path() / ("log" + extension);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(std::string(sheet.what) + ", " + extension + (lazy ? ", lazy" : ", eager"));
        const Dump dumped = dump(path, lazy);
        EXPECT_THAT(dumped.text, ::testing::HasSubstr(sheet.table));
        EXPECT_THAT(dumped.messages, ::testing::HasSubstr(sheet.told));
      }
    }
}

// A sheet of more rows than a join takes at a time gives the stamps of a join of its whole
// columns: rows a minute apart over three windows, a time that does not read at the first row of
// the second window and in the third: a text, joined from the part columns, or a number, joined
// from the cells a block of rows at a time.
TEST_F(ExcelLoading, ALongSheetOfDatesAndTimesOfDayIsJoinedWhole) {
  constexpr double jan_1 = 43'831.0;  // 2020-01-01
  constexpr std::size_t count = 150'000, unread[] = {65'536, 140'000};
  const struct {
    const char* what;
    SheetCell unread_time;
    const char* shown;
  } cases[] = {{"a text", text_cell("n/a"), "'2020-02-15 n/a'"},
               {"a number", number_cell(5), "'2020-02-15 5'"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SheetRows rows = {{text_cell("Date"), text_cell("Time"), text_cell("kW")}};
    std::vector<double> time;
    std::vector<float> kw;
    for (std::size_t r = 0; r < count; ++r) {
      const bool reads = std::find(std::begin(unread), std::end(unread), r) == std::end(unread);
      rows.push_back({date_cell(jan_1 + static_cast<double>(r / 1440)),
                      reads ? clock_cell(60.0 * static_cast<double>(r % 1440)) : c.unread_time,
                      number_cell(static_cast<double>(r % 97))});
      time.push_back(reads ? 60.0 * static_cast<double>(r) : NAN);
      kw.push_back(static_cast<float>(r % 97));
    }
    const auto bytes = workbook_of(".xlsx", rows);
    const auto path = folder.path() / "meter.xlsx";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    warnings.clear();
    ExcelLoader loader(path);
    const data::LoadResult result = load_answering(loader, false);
    ASSERT_EQ(result.df_list.size(), 1u);
    const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'577'836'800.0);
    EXPECT_THAT(table.column("__index__").float64(),
                ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), time));
    EXPECT_THAT(table.column("kW").float32(), ElementsAreArray(kw));
    EXPECT_THAT(warnings,
                Contains(fmt::format("meter.xlsx: 2 row(s) whose date or time of day does not read "
                                     "have no time stamp, the first at row 65538: {}",
                                     c.shown)));
  }
}

// A sheet of only dates, times of day and one value is a table: its rows are data, each row's
// stamp the two together.
TEST_F(ExcelLoading, ASheetOfDatesTimesAndOneValueLoads) {
  constexpr double mar_4 = 45'355.0;  // 2024-03-04
  SheetRows rows = {{text_cell("Date"), text_cell("Time"), text_cell("kW")}};
  std::vector<double> time;
  for (int r = 0; r < 48; ++r) {
    rows.push_back({date_cell(mar_4), clock_cell(1800.0 * r), number_cell(r)});
    time.push_back(1800.0 * r);
  }
  for (const std::string extension : {".xlsx", ".xlsb", ".xls"}) {
    const auto bytes = workbook_of(extension, rows);
    const auto path = folder.path() / ("meter" + extension);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    SCOPED_TRACE(extension);
    ExcelLoader loader(path);
    const data::LoadResult result = load_answering(loader, false);
    ASSERT_EQ(result.df_list.size(), 1u);
    const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
    EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "kW"}));
    EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'709'510'400.0);
    EXPECT_THAT(table.column("__index__").float64(), ElementsAreArray(time));
  }
}

// A daily log of date cells (built-in format 14) beside a text column is a table: its date
// cells are the stamps that find its data rows, however few its rows.
TEST_F(ExcelLoading, ADailyLogOfDateCellsBesideATextColumnLoads) {
  constexpr double mar_4 = 45'355.0;  // 2024-03-04
  for (const int count : {40, 5}) {
    SheetRows rows = {{text_cell("Date"), text_cell("Site"), text_cell("V"), text_cell("Status")}};
    std::vector<double> time;
    for (int r = 0; r < count; ++r) {
      rows.push_back({date_cell(mar_4 + r), text_cell("A"), number_cell(r), text_cell("OK")});
      time.push_back(86'400.0 * r);
    }
    for (const std::string extension : {".xlsx", ".xlsb", ".xls"}) {
      SCOPED_TRACE(fmt::format("{} rows, {}", count, extension));
      const auto bytes = workbook_of(extension, rows);
      const auto path = folder.path() / ("log" + extension);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      ExcelLoader loader(path);
      const data::LoadResult result = load_answering(loader, false);
      ASSERT_EQ(result.df_list.size(), 1u);
      const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
      EXPECT_EQ(table.names(), (std::vector<std::string>{"__index__", "V"}));
      EXPECT_EQ(result.metadata_list->at(0)->start_time(), 1'709'510'400.0);
      EXPECT_THAT(table.column("__index__").float64(), ElementsAreArray(time));
    }
  }
}

// Where a sheet's table starts and what names it, as for a CSV file of the same shape: a row
// that another repeats is a row, a title block stops at the names over a units row, a first row
// of numbers alone is a row, and title rows as wide as the table never name it; in every
// workbook format, on both paths.
TEST_F(ExcelLoading, TheTableStartsWhereItsRowsBeginUnderTheirNames) {
  // A clean table of 26 columns, most of them texts, every fifth row the same, its first cell
  // empty.
  SheetRows wide(1);
  for (int c = 1; c <= 26; ++c) wide[0].push_back(text_cell(fmt::format("x{}", c)));
  for (int r = 0; r < 40; ++r) {
    std::vector<SheetCell>& row = wide.emplace_back();
    for (int c = 0; c < 26; ++c)
      row.push_back(c == 0 && r % 5 == 0 ? no_cell()
                    : c % 3 == 0         ? number_cell((r % 5 == 0 ? 0 : r) * 7 + c)
                                 : text_cell(((r + c) % 2 || r % 5 == 0) ? "alice" : "bob"));
  }
  // A PV simulation tool's hourly output: a project block, the names, a line of units (the
  // time's a blank, one left empty) and an empty row over the rows.
  SheetRows hourly = {
      {text_cell("PVSYST V6.70")},
      {},
      {text_cell("Simulation date: 10/02/18 16h03")},
      {},
      {text_cell("Project : Demo")},
      {text_cell("Simulation variant : New")},
      {},
      {text_cell("Meteo data: Geneva")},
      {text_cell("Simulation: Hourly values")},
      {},
      {text_cell("date"), text_cell("GlobInc"), text_cell("T Amb"), text_cell("FShdBm"),
       text_cell("E_Grid")},
      {text_cell("    "), text_cell("W/m2"), text_cell("C"), no_cell(), text_cell("W")},
      {},
      {date_cell(32'874.0), number_cell(0), number_cell(5.5), number_cell(1), number_cell(0)},
      {date_cell(32'874.0 + 1.0 / 24), number_cell(10), number_cell(5.25), number_cell(0.5),
       number_cell(100)}};
  const auto five_titles = [](bool two_cells) {
    SheetRows rows;
    for (const char* title :
         {"Main feeder", "Station 12", "Recorded 2024-01-01", "Interval 1 s", "Operator A"}) {
      std::vector<SheetCell>& row = rows.emplace_back();
      row.push_back(text_cell(title));
      if (two_cells) row.push_back(text_cell("Bus 3"));
    }
    rows.push_back({text_cell("Time"), text_cell("V"), text_cell("I"), text_cell("P")});
    rows.push_back({number_cell(0), number_cell(1), number_cell(2), number_cell(3)});
    rows.push_back({number_cell(1), number_cell(2), number_cell(3), number_cell(4)});
    return rows;
  };
  const struct {
    const char* what;
    SheetRows rows;
    std::vector<std::string> names;
    std::size_t row_count;
    std::vector<std::string> told;
  } cases[] = {
      {"a table of 26 columns with a repeated row",
       wide,
       {"__index__", "x4", "x7", "x10", "x13", "x16", "x19", "x22", "x25"},
       40,
       {"book.EXT: Could not convert 17 column(s) to numeric: x2, x3, x5..."}},
      {"a project block over names, units and an empty row",
       hourly,
       {"__index__", "GlobInc", "T Amb", "FShdBm", "E_Grid"},
       2,
       {"book.EXT: the table of sheet 'S' seems to start at row 11; the rows above it were left "
        "out",
        "book.EXT: sheet 'S': row 12 (, W/m2, C, , W) was taken for units under the names and "
        "left out"}},
      {"a first row of numbers alone",
       {{number_cell(0), number_cell(1.5), number_cell(-2)},
        {number_cell(1), number_cell(2.5), number_cell(3)},
        {number_cell(2), number_cell(3.5), number_cell(4)}},
       {"__index__", "column_2", "column_3"},
       3,
       {"book.EXT: the first row of sheet 'S' holds numbers alone and was read as a row: its "
        "columns are named column_1 to column_3"}},
      {"five title rows of one cell",
       five_titles(false),
       {"__index__", "V", "I", "P"},
       2,
       {"book.EXT: the table of sheet 'S' seems to start at row 6; the rows above it were left "
        "out"}},
      {"five title rows of two cells",
       five_titles(true),
       {"__index__", "V", "I", "P"},
       2,
       {"book.EXT: the table of sheet 'S' seems to start at row 6; the rows above it were left "
        "out"}},
  };
  for (const auto& c : cases)
    for (const std::string extension : {".xlsx", ".xlsb", ".xls"})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(fmt::format("{} in {}{}", c.what, extension, lazy ? " on demand" : ""));
        warnings.clear();
        const auto bytes = workbook_of(extension, c.rows);
        const auto path = folder.path() / ("book" + extension);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        ExcelLoader loader(path);
        data::LoadResult result;
        try {
          result = load_answering(loader, lazy);
        } catch (const std::exception& e) {
          ADD_FAILURE() << e.what();
          continue;
        }
        ASSERT_EQ(result.df_list.size(), 1u);
        const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
        EXPECT_EQ(table.names(), c.names);
        EXPECT_EQ(table.row_count(), c.row_count);
        std::vector<std::string> told;
        for (std::string line : c.told) {
          if (const auto at = line.find(".EXT"); at != std::string::npos)
            line.replace(at, 4, extension);
          told.push_back(line);
        }
        EXPECT_EQ(warnings, told);
      }
}

// A second column of date-times, text or date cells, empty in the first rows is told by its
// first cells that hold something: a channel of seconds from the start, not numbers blanked; its
// dates that read either way are read day first, told. Every workbook format, both paths.
TEST_F(ExcelLoading, ADateTimeColumnEmptyInTheFirstRowsIsReadAsDateTimes) {
  constexpr double jan_2 = 45'293.0;  // 2024-01-02, the time's first day
  const struct {
    const char* what;
    std::function<SheetCell(int row)> cell;
    std::function<double(int row)> seconds;  // from the first stamp
    std::string told;
  } cases[] = {
      {"text date-times",
       [](int r) { return text_cell(fmt::format("2024-01-02 01:{:02}:{:02}", r / 60, r % 60)); },
       [](int r) { return 3600.0 + r; }, ""},
      {"date cells", [](int r) { return date_cell(jan_2 + r % 7); },
       [](int r) { return 86'400.0 * (r % 7); }, ""},
      {"text dates that read either way",
       [](int r) { return text_cell(fmt::format("{:02}/01/2024 10:00:00", 2 + r % 9)); },
       [](int r) { return 86'400.0 * (r % 9) + 36'000.0; },
       "book.EXT: every date of 'Ended' reads either way; read day first (%d/%m/%Y "
       "%H:%M:%S%.f); a date further down that reads only month first is read so (%m/%d/%Y "
       "%H:%M:%S%.f)"},
  };
  for (const auto& c : cases)
    for (const int empty : {201, 2000}) {
      SheetRows rows = {{text_cell("Time"), text_cell("V"), text_cell("Ended")}};
      std::vector<double> expected;
      for (int r = 0; r < empty + 50; ++r) {
        rows.push_back({text_cell(fmt::format("2024-01-02 00:{:02}:{:02}", r / 60, r % 60)),
                        number_cell(r), r < empty ? no_cell() : c.cell(r)});
        expected.push_back(r < empty ? NAN : c.seconds(r));
      }
      for (const std::string extension : {".xlsx", ".xlsb", ".xls"})
        for (const bool lazy : {false, true}) {
          // The test's .xls writer holds a sheet of a few hundred rows.
          if (extension == ".xls" && empty > 1000) continue;
          SCOPED_TRACE(fmt::format("{} after {} empty rows in {}{}", c.what, empty, extension,
                                   lazy ? " on demand" : ""));
          warnings.clear();
          const auto bytes = workbook_of(extension, rows);
          const auto path = folder.path() / ("book" + extension);
          std::ofstream(path, std::ios::binary)
              .write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
          ExcelLoader loader(path);
          const data::LoadResult result = load_answering(loader, lazy);
          ASSERT_EQ(result.df_list.size(), 1u);
          const data::Dataset& table = *std::get<data::EagerDataset>(result.df_list[0]).table;
          ASSERT_TRUE(table.find("Ended")) << fmt::format("{}", fmt::join(warnings, "\n"));
          const data::Column& ended = table.column("Ended");
          ASSERT_EQ(ended.size(), expected.size());
          for (std::size_t r = 0; r < expected.size(); ++r) {
            const double read = ended.is_valid(r) ? ended.float64()[r] : NAN;
            if (std::isnan(expected[r]) ? !std::isnan(read) : read != expected[r]) {
              ADD_FAILURE() << "row " << r << ": " << read;
              break;
            }
          }
          std::string told = c.told;
          if (const auto at = told.find(".EXT"); at != std::string::npos)
            told.replace(at, 4, extension);
          if (told.empty())
            EXPECT_EQ(warnings, std::vector<std::string>{});
          else
            EXPECT_THAT(warnings, ::testing::Contains(told));
        }
    }
}

TEST_F(ExcelLoading, WorkbookWithoutNumbersIsAnError) {
  formats::excel::fixtures::XlsbWriter writer;
  writer.sheet("Notes").row(0).text(0, "only words");
  const auto path = save("words.xlsb", writer);
  EXPECT_THAT([&] { ExcelLoader(path).load(); },
              ::testing::ThrowsMessage<std::invalid_argument>(
                  "No valid data sheets found in Excel file: 'Notes' (no data row)"));
}

// Two sheets of a workbook that each leave out a text column of the same name: each sheet tells
// its own, named, so that no note of the load is told twice.
TEST_F(ExcelLoading, SheetsLeavingOutColumnsOfOneNameTellEachOnce) {
  namespace fx = formats::excel::fixtures;
  const std::vector<std::string> sheets = {"Cycle", "Detail"};
  const auto xlsb = [&] {
    fx::XlsbWriter writer;
    for (const std::string& name : sheets) {
      auto& sheet = writer.sheet(name);
      sheet.row(0).text(0, "Time").text(1, "Status").text(2, "V");
      for (std::uint32_t r = 1; r <= 3; ++r) sheet.row(r).real(0, r).text(1, "CC").real(2, 2.0 * r);
    }
    return writer.build();
  };
  const auto xls = [&] {
    std::vector<std::pair<std::string, std::string>> biff_sheets;
    for (const std::string& name : sheets) {
      std::string cells;
      const auto cell = [&](std::uint16_t r, std::uint16_t c) {
        return fx::le16(r) + fx::le16(c) + fx::le16(0);
      };
      const char* names[] = {"Time", "Status", "V"};
      for (std::uint16_t c = 0; c < 3; ++c)
        cells += fx::biff_record(0x0204, cell(0, c) + fx::biff_string(names[c], 2));
      for (std::uint16_t r = 1; r <= 3; ++r)
        cells += fx::biff_record(0x0203, cell(r, 0) + fx::le64(r)) +
                 fx::biff_record(0x0204, cell(r, 1) + fx::biff_string("CC", 2)) +
                 fx::biff_record(0x0203, cell(r, 2) + fx::le64(2.0 * r));
      biff_sheets.emplace_back(name, cells);
    }
    const std::string globals =
        fx::biff_record(0x00E0, fx::le16(0) + fx::le16(0) + std::string(16, '\0'));
    return fx::compound_file(fx::biff_workbook(globals, biff_sheets));
  };
  const struct {
    const char* extension;
    std::vector<std::uint8_t> bytes;
  } workbooks[] = {{".xlsb", xlsb()}, {".xls", xls()}};
  for (const auto& workbook : workbooks) {
    SCOPED_TRACE(workbook.extension);
    const auto path = folder.path() / ("book" + std::string(workbook.extension));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(workbook.bytes.data()),
               static_cast<std::streamsize>(workbook.bytes.size()));
    warnings.clear();
    const data::LoadResult result = datasets(ExcelLoader(path).load());
    EXPECT_EQ(result.df_list.size(), 2u);
    const std::string file = path.filename().string();
    EXPECT_THAT(warnings,
                ElementsAre(file + " - Cycle: Could not convert 1 column(s) to numeric: Status",
                            file + " - Detail: Could not convert 1 column(s) to numeric: Status"));
  }
}

// A file whose stamps are in no format of the preferences, their order decided by the whole
// column (every date reads either way, or one past the first rows only month first): the time
// question is asked and answered, and each note of the load is told once, in every loader and on
// both paths where the loader reads on demand.
TEST_F(ExcelLoading, ANoteOfALoadAfterTheTimeQuestionIsToldOnce) {
  namespace pq = formats::parquet;
  const struct {
    const char* what;
    std::function<std::string(int)> stamp;
    int rows;
    std::string note;  // how the note told once begins, after the file's name
  } columns[] = {
      {"dates that read either way",
       [](int r) { return fmt::format("03/01/2024 {:02}:{:02}", r / 60, r % 60); }, 300,
       "every date of 'Time' reads either way; read day first (%d/%m/%Y %H:%M)"},
      {"a date past the first rows that reads only month first",
       [](int r) { return fmt::format("01/{:02}/2024 {:02}:00", 1 + r / 24, r % 24); }, 480,
       "the dates of 'Time' were read month first (%m/%d/%Y %H:%M): read day first, "},
  };
  for (const auto& column : columns) {
    SCOPED_TRACE(column.what);
    std::string csv = "Time,V\n";
    SheetRows rows = {{text_cell("Time"), text_cell("V")}};
    pq::Strings stamps;
    std::vector<double> values;
    for (int r = 0; r < column.rows; ++r) {
      const std::string stamp = column.stamp(r);
      csv += fmt::format("{},{}\n", stamp, r);
      rows.push_back({text_cell(stamp), number_cell(r)});
      stamps.push_back(stamp);
      values.push_back(r);
    }
    trazzo::test::write_file(folder.path() / "log.csv", csv);
    pq::Table table;
    table.num_rows = column.rows;
    table.columns = {
        {"Time", pq::PhysicalType::ByteArray, pq::LogicalType::string(), 0, std::move(stamps), {}},
        {"V", pq::PhysicalType::Double, {}, 0, std::move(values), {}}};
    pq::write_parquet_file(folder.path() / "log.parquet", table);
    for (const std::string extension : {".xlsx", ".xls"}) {
      const auto bytes = workbook_of(extension, rows);
      std::ofstream(folder.path() / ("log" + extension), std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
    }
    for (const char* name : {"log.csv", "log.parquet", "log.xlsx", "log.xls"})
      for (const bool lazy : {false, true}) {
        SCOPED_TRACE(fmt::format("{}{}", name, lazy ? ", on demand" : ""));
        const auto loader = get_loader(folder.path() / name);
        if (lazy && !loader->supports_lazy_loading()) continue;
        preferences.set("lazy_load_threshold_mb", lazy ? -1 : 100'000);
        warnings.clear();
        int asked = 0;
        const data::LoadResult result =
            load_with_time_column(*loader, [&](const TimeColumnRequired& question) {
              ++asked;
              return question.suggestion;
            });
        ASSERT_EQ(result.df_list.size(), 1u);
        // Every row read, as a plot of the file reads it on demand.
        if (const auto* item = std::get_if<data::LazyDatasetItem>(&result.df_list[0]))
          (void)item->lazy_df->collect();
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(std::ranges::count_if(warnings,
                                        [&](const std::string& warning) {
                                          return warning.starts_with(std::string(name) + ": " +
                                                                     column.note);
                                        }),
                  1)
            << ::testing::PrintToString(warnings);
        for (const std::string& warning : warnings)
          EXPECT_EQ(std::ranges::count(warnings, warning), 1) << warning;
      }
  }
}

}  // namespace
}  // namespace trazzo::loaders
