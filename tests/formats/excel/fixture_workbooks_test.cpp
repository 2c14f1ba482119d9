// Workbooks written by openpyxl and by LibreOffice (see make_fixtures.sh).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/excel/workbook.hpp"

namespace trazzo::formats::excel {
namespace {

const std::string kDataDir = std::string(TRAZZO_TEST_DATA_DIR) + "/excel/";
constexpr double kJan5 = 1'704'412'800.0;  // 2024-01-05 00:00:00

// openpyxl stores formulas without their results; LibreOffice stores both.
struct Fixture {
  const char* file;
  bool formula_results;
};

void PrintTo(const Fixture& fixture, std::ostream* out) { *out << fixture.file; }

const Fixture kPlantFixtures[] = {
    {"openpyxl_plant.xlsx", false},
    {"libreoffice_plant.xlsx", true},
    {"libreoffice_plant.xlsm", true},
    {"libreoffice_plant.xls", true},
};

std::vector<std::string> row_texts(const Sheet& sheet, std::size_t row) {
  std::vector<std::string> texts;
  for (std::size_t column = 0; column < sheet.columns(); ++column)
    texts.push_back(cell_text(sheet.at(row, column)));
  return texts;
}

class PlantWorkbook : public testing::TestWithParam<Fixture> {
 protected:
  Workbook workbook = Workbook::open(kDataDir + GetParam().file);
};

TEST_P(PlantWorkbook, ListsEverySheetInWorkbookOrder) {
  EXPECT_EQ(workbook.sheet_names(),
            (std::vector<std::string>{"Data", "Notes", "Empty", "Formats", "Offset"}));
}

TEST_P(PlantWorkbook, ReadsTitleHeaderAndUnitRowsAsText) {
  const Sheet sheet = workbook.read_sheet("Data");
  ASSERT_EQ(sheet.rows(), 6u);
  ASSERT_EQ(sheet.columns(), 6u);
  EXPECT_EQ(row_texts(sheet, 0), (std::vector<std::string>{"Test report", "", "", "", "", ""}));
  EXPECT_EQ(row_texts(sheet, 1),
            (std::vector<std::string>{"Time", "Voltage", "Status", "Flag", "Count", "Double"}));
  EXPECT_EQ(row_texts(sheet, 2), (std::vector<std::string>{"s", "kV", "", "", "", ""}));
  EXPECT_EQ(sheet.at(2, 2).kind, CellKind::Empty);
}

TEST_P(PlantWorkbook, ReadsDataRowsWithTheirTypes) {
  const Fixture& fixture = GetParam();
  const Sheet sheet = workbook.read_sheet("Data");
  const double times[] = {kJan5 + 36'000.0, kJan5 + 36'001.25, kJan5 + 36'002.0};
  const double voltages[] = {11.2, -3.5, 1e-7};
  const char* statuses[] = {"OK", "Trip", "#N/A"};
  const bool flags[] = {true, false, true};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::size_t row = 3 + i;
    EXPECT_EQ(sheet.at(row, 0).kind, CellKind::DateTime);
    EXPECT_DOUBLE_EQ(sheet.at(row, 0).number, times[i]);
    EXPECT_EQ(sheet.at(row, 1).kind, CellKind::Number);
    EXPECT_DOUBLE_EQ(sheet.at(row, 1).number, voltages[i]);
    EXPECT_EQ(sheet.at(row, 4).kind, CellKind::Number);
    EXPECT_EQ(sheet.at(row, 4).number, static_cast<double>(i + 1));
    EXPECT_EQ(sheet.at(row, 2).kind, i < 2 ? CellKind::String : CellKind::Error);
    EXPECT_EQ(sheet.at(row, 2).text, statuses[i]);
    EXPECT_EQ(sheet.at(row, 3).kind, CellKind::Boolean);
    EXPECT_EQ(sheet.at(row, 3).number != 0.0, flags[i]);
    if (fixture.formula_results) {
      EXPECT_EQ(sheet.at(row, 5).kind, CellKind::Number);
      EXPECT_DOUBLE_EQ(sheet.at(row, 5).number, 2 * voltages[i]);
    }
  }
  EXPECT_EQ(cell_text(sheet.at(3, 0)), "2024-01-05 10:00:00");
  EXPECT_EQ(cell_text(sheet.at(4, 0)), "2024-01-05 10:00:01.250");
  EXPECT_EQ(cell_text(sheet.at(5, 1)), "0.0000001");
}

TEST_P(PlantWorkbook, TellsDatesTimesAndNumbersApartByNumberFormat) {
  const Sheet sheet = workbook.read_sheet("Formats");
  ASSERT_EQ(sheet.rows(), 2u);
  const Cell date = sheet.at(1, 0), time = sheet.at(1, 1), duration = sheet.at(1, 2),
             dotted = sheet.at(1, 3), builtin = sheet.at(1, 4), percent = sheet.at(1, 5),
             scientific = sheet.at(1, 6);
  EXPECT_EQ(date.kind, CellKind::Date);
  EXPECT_DOUBLE_EQ(date.number, kJan5);
  EXPECT_EQ(time.kind, CellKind::TimeOfDay);
  EXPECT_DOUBLE_EQ(time.number, 10 * 3600.0 + 15 * 60.0 + 30.0);
  EXPECT_EQ(cell_text(time), "10:15:30");
  EXPECT_EQ(duration.kind, CellKind::Duration);
  EXPECT_DOUBLE_EQ(duration.number, 26 * 3600.0 + 30 * 60.0);
  EXPECT_EQ(dotted.kind, CellKind::DateTime);
  EXPECT_EQ(cell_text(dotted), "2023-12-31 23:59:00");
  EXPECT_EQ(builtin.kind, CellKind::Date);
  EXPECT_DOUBLE_EQ(builtin.number, kJan5);
  EXPECT_EQ(percent.kind, CellKind::Number);
  EXPECT_DOUBLE_EQ(percent.number, 0.5);
  EXPECT_EQ(scientific.kind, CellKind::Number);
  EXPECT_DOUBLE_EQ(scientific.number, 12345.678);
}

TEST_P(PlantWorkbook, KeepsTextOnlyEmptyAndOffsetSheets) {
  EXPECT_EQ(row_texts(workbook.read_sheet("Notes"), 0),
            (std::vector<std::string>{"Only text here", "Ünïcode µs Ω²"}));
  const Sheet empty = workbook.read_sheet("Empty");
  EXPECT_EQ(empty.rows(), 0u);
  EXPECT_EQ(empty.columns(), 0u);

  const Sheet offset = workbook.read_sheet("Offset");
  EXPECT_EQ(offset.first_row(), 2u);
  EXPECT_EQ(offset.first_column(), 2u);
  ASSERT_EQ(offset.rows(), 3u);
  ASSERT_EQ(offset.columns(), 2u);
  EXPECT_EQ(row_texts(offset, 0), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(row_texts(offset, 2), (std::vector<std::string>{"", "2"}));
}

TEST_P(PlantWorkbook, PeeksAtTheFirstRowsFromTheFirstRowWithAValue) {
  const Sheet peek = workbook.read_sheet("Data", 2);
  ASSERT_EQ(peek.rows(), 2u);
  EXPECT_EQ(cell_text(peek.at(1, 0)), "Time");
  const Sheet offset = workbook.read_sheet("Offset", 1);
  EXPECT_EQ(offset.rows(), 1u);
  EXPECT_EQ(offset.first_row(), 2u);
  EXPECT_EQ(workbook.read_sheet("Data", 0).rows(), 0u);
}

TEST_P(PlantWorkbook, RefusesAnUnknownSheet) {
  EXPECT_THROW(workbook.read_sheet("Missing"), ExcelError);
  EXPECT_THROW(workbook.read_sheet(std::size_t{99}), ExcelError);
}

INSTANTIATE_TEST_SUITE_P(Writers, PlantWorkbook, testing::ValuesIn(kPlantFixtures),
                         [](const testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.file;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

TEST(Workbook1904, CountsDaysFrom1904) {
  for (const char* file : {"openpyxl_mac1904.xlsx", "libreoffice_mac1904.xls"}) {
    SCOPED_TRACE(file);
    Workbook workbook = Workbook::open(kDataDir + file);
    const Sheet sheet = workbook.read_sheet(std::size_t{0});
    EXPECT_EQ(sheet.at(0, 0).kind, CellKind::DateTime);
    EXPECT_DOUBLE_EQ(sheet.at(0, 0).number, kJan5 + 43'200.0);
    EXPECT_EQ(sheet.at(0, 1).kind, CellKind::Date);
    EXPECT_EQ(cell_text(sheet.at(0, 1)), "1904-01-02");
  }
}

TEST(WorkbookOpen, RefusesFilesThatAreNoWorkbook) {
  try {
    Workbook::open(kDataDir + "missing.xlsx");
    ADD_FAILURE() << "a missing file was opened";
  } catch (const ExcelError& e) {
    // The message says why, as the system does.
    EXPECT_NE(std::string(e.what()).find("missing.xlsx: "), std::string::npos) << e.what();
  }
  EXPECT_THROW(Workbook::open(std::string(TRAZZO_SOURCE_DIR) + "/CMakeLists.txt"), ExcelError);
}

}  // namespace
}  // namespace trazzo::formats::excel
