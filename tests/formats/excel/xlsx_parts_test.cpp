// Hand-written .xlsx parts: the cell forms writers use and the ways a file can be broken.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "formats/excel/workbook.hpp"
#include "formats/excel/zip_writer.hpp"

namespace trazzo::formats::excel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using namespace fixtures;

const std::string kSharedStrings =
    R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<si><t>plain</t></si>)"
    R"(<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space="preserve">runs</t></r>)"
    R"(<rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si>)"
    R"(<si><t>line_x000D_break_x005F_x0041_</t></si>)"
    R"(</sst>)";

const std::string kStyles =
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="dd.mm.yyyy hh:mm"/></numFmts>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>)"
    R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs>)"
    R"(<dxfs><dxf><numFmt numFmtId="165" formatCode="yyyy"/></dxf></dxfs>)"
    R"(</styleSheet>)";

Sheet read_only_sheet(std::vector<std::uint8_t> bytes, const ReadLimits& limits = {},
                      std::optional<std::size_t> max_rows = std::nullopt) {
  Workbook workbook = Workbook::from_memory(std::move(bytes), limits);
  return workbook.read_sheet(std::size_t{0}, max_rows);
}

TEST(XlsxCells, ReadsEveryCellForm) {
  const Sheet sheet = read_only_sheet(xlsx_package(
      worksheet(
          R"(<row r="1">)"
          R"(<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
          R"(<c r="D1" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c>)"
          R"(<c r="E1" t="str"><f>A1&amp;"!"</f><v>plain!</v></c>)"
          R"(</row><row r="2">)"
          R"(<c r="A2"><v>1.5</v></c><c r="B2" t="n" s="1"><v>45296.5</v></c><c r="C2" s="2"><v>45296</v></c>)"
          R"(<c r="D2" t="b"><v>1</v></c><c r="E2" t="e"><v>#DIV/0!</v></c>)"
          R"(</row><row r="3">)"
          R"(<c r="A3" t="d"><v>2024-01-05T10:00:00</v></c><c r="B3"><f>1/0</f></c><c r="C3" s="7"/>)"
          R"(<c r="D3"><v>1e3</v></c><c r="E3"><v>not a number</v></c>)"
          R"(</row>)"),
      kSharedStrings, kStyles));
  ASSERT_EQ(sheet.rows(), 3u);
  ASSERT_EQ(sheet.columns(), 5u);
  const struct {
    std::size_t row, column;
    CellKind kind;
    const char* text;
  } cases[] = {
      {0, 0, CellKind::String, "plain"},
      {0, 1, CellKind::String, "rich runs"},
      {0, 2, CellKind::String, "line\rbreak_x0041_"},
      {0, 3, CellKind::String, "inline"},
      {0, 4, CellKind::String, "plain!"},
      {1, 0, CellKind::Number, "1.5"},
      {1, 1, CellKind::DateTime, "2024-01-05 12:00:00"},
      {1, 2, CellKind::Date, "2024-01-05"},
      {1, 3, CellKind::Boolean, "true"},
      {1, 4, CellKind::Error, "#DIV/0!"},
      {2, 0, CellKind::DateTime, "2024-01-05 10:00:00"},
      {2, 1, CellKind::Empty, ""},
      {2, 2, CellKind::Empty, ""},
      {2, 3, CellKind::Number, "1000"},
      {2, 4, CellKind::String, "not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(sheet.at(c.row, c.column).kind, c.kind);
    EXPECT_EQ(cell_text(sheet.at(c.row, c.column)), c.text);
  }
}

TEST(XlsxCells, PlacesCellsWithoutReferencesAfterThePreviousOnes) {
  const Sheet sheet = read_only_sheet(
      xlsx_package(worksheet(R"(<row><c><v>1</v></c><c><v>2</v></c></row>)"
                             R"(<row r="4"><c r="B4"><v>3</v></c><c><v>4</v></c></row>)"
                             R"(<row><c><v>5</v></c></row>)")));
  ASSERT_EQ(sheet.rows(), 5u);
  ASSERT_EQ(sheet.columns(), 3u);
  EXPECT_EQ(sheet.at(0, 1).number, 2.0);
  EXPECT_EQ(sheet.at(3, 2).number, 4.0);
  EXPECT_EQ(sheet.at(4, 0).number, 5.0);
  EXPECT_EQ(sheet.at(1, 0).kind, CellKind::Empty);
  EXPECT_EQ(sheet.at(9, 9).kind, CellKind::Empty);
}

TEST(XlsxCells, TakesCellsInAnyOrderAndTheLaterOfTwoAtOnePlace) {
  const Sheet sheet = read_only_sheet(xlsx_package(worksheet(
      R"(<row r="3"><c r="B3"><v>3</v></c></row>)"
      R"(<row r="1"><c r="C1"><v>5</v></c><c r="A1"><v>1</v></c><c r="A1"><v>9</v></c></row>)"
      R"(<row r="2"><c r="C2"><v>2</v></c></row>)")));
  ASSERT_EQ(sheet.rows(), 3u);
  ASSERT_EQ(sheet.columns(), 3u);
  const struct {
    std::size_t row, column;
    const char* text;
  } cases[] = {{0, 0, "9"}, {0, 1, ""},  {0, 2, "5"}, {1, 0, ""},
               {1, 2, "2"}, {2, 1, "3"}, {2, 2, ""},  {3, 0, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(cell_text(sheet.at(c.row, c.column)), c.text) << c.row << ", " << c.column;
  EXPECT_TRUE(sheet.column_has_cells(1, 2));
  EXPECT_FALSE(sheet.column_has_cells(0, 1));
}

// A later cell at a place already read wins, whether it comes right after or out of order;
// rows asked for count from the first row of all, also when it comes after later rows.
TEST(XlsxCells, ResolvesRepeatedPlacesAndRowsAboveTheFirstRead) {
  const struct {
    const char* what;
    const char* rows;
    std::optional<std::size_t> max_rows;
    std::size_t first_row, rows_count, first_column, columns;
    std::vector<std::tuple<std::size_t, std::size_t, const char*>> cells;
  } cases[] = {
      {"a place twice in a row",
       R"(<row r="2"><c r="B2"><v>1</v></c><c r="B2"><v>2</v></c><c r="C2"><v>3</v></c></row>)",
       std::nullopt,
       1,
       1,
       1,
       2,
       {{0, 0, "2"}, {0, 1, "3"}}},
      {"a row again after a later one",
       R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="3"><c r="C3"><v>3</v></c></row>)"
       R"(<row r="1"><c r="A1"><v>7</v></c><c r="B1"><v>8</v></c></row>)",
       std::nullopt,
       0,
       3,
       0,
       3,
       {{0, 0, "7"}, {0, 1, "8"}, {1, 0, ""}, {2, 2, "3"}}},
      {"a cell back along a row, after cells within the columns read",
       R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1" t="inlineStr"><is><t>x</t></is></c>)"
       R"(<c r="C1"><v>3</v></c></row><row r="2"><c r="A2"><v>4</v></c><c r="C2"><v>6</v></c>)"
       R"(<c r="B2"><v>5</v></c><c r="A2"><v>7</v></c></row>)",
       std::nullopt,
       0,
       2,
       0,
       3,
       {{0, 0, "1"}, {0, 1, "x"}, {0, 2, "3"}, {1, 0, "7"}, {1, 1, "5"}, {1, 2, "6"}}},
      {"rows above the first, peeked",
       R"(<row r="11"><c r="B11"><v>11</v></c></row><row r="21"><c r="B21"><v>21</v></c></row>)"
       R"(<row r="36"><c r="D36"><v>36</v></c></row><row r="2"><c r="C2"><v>2</v></c></row>)",
       30,
       1,
       20,
       1,
       2,
       {{0, 1, "2"}, {9, 0, "11"}, {19, 0, "21"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Sheet sheet = read_only_sheet(xlsx_package(worksheet(c.rows)), {}, c.max_rows);
    EXPECT_EQ(sheet.first_row(), c.first_row);
    EXPECT_EQ(sheet.rows(), c.rows_count);
    EXPECT_EQ(sheet.first_column(), c.first_column);
    EXPECT_EQ(sheet.columns(), c.columns);
    for (const auto& [row, column, text] : c.cells)
      EXPECT_EQ(cell_text(sheet.at(row, column)), text) << row << ", " << column;
  }
}

TEST(XlsxCells, StopsReadingAfterThePeekedRows) {
  std::string rows;
  for (int r = 3; r <= 40; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  const Sheet peek = read_only_sheet(xlsx_package(worksheet(rows)), {}, 30);
  ASSERT_EQ(peek.rows(), 30u);
  EXPECT_EQ(peek.first_row(), 2u);
  EXPECT_EQ(peek.at(29, 0).number, 32.0);
}

TEST(XlsxCells, ReadsALargePartInflatedAheadOfTheParse) {
  // Past the size from which a part is inflated on a thread of its own.
  constexpr int kRows = 200'000;
  std::string rows;
  for (int r = 1; r <= kRows; ++r) rows += "<row><c><v>" + std::to_string(r) + "</v></c></row>";
  ASSERT_GT(rows.size(), std::size_t{4} << 20);
  const Sheet whole = read_only_sheet(xlsx_package(worksheet(rows)));
  ASSERT_EQ(whole.rows(), std::size_t{kRows});
  EXPECT_EQ(whole.at(kRows - 1, 0).number, kRows);
  // A read that stops early stops the inflating with it.
  EXPECT_EQ(read_only_sheet(xlsx_package(worksheet(rows)), {}, 30).rows(), 30u);
  // A comment near the end, which the plain reader declines: expat reads the part again.
  const Sheet declined = read_only_sheet(xlsx_package(worksheet(rows + "<!-- end -->")));
  EXPECT_EQ(declined.at(kRows - 1, 0).number, kRows);
}

TEST(XlsxCells, ReadsPrefixedElementNames) {
  const Sheet sheet = read_only_sheet(xlsx_package(
      R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData>)"
      R"(<x:row r="1"><x:c r="A1"><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>)"));
  EXPECT_EQ(sheet.at(0, 0).number, 7.0);
}

TEST(XlsxPackage, ReadsStoredEntriesAsDeflatedOnes) {
  const std::string sheet = worksheet(
      R"(<row r="1"><c r="A1" t="s"><v>2</v></c><c r="B1" s="1"><v>45000.5</v></c></row>)");
  const Sheet stored =
      read_only_sheet(xlsx_package(sheet, kSharedStrings, kStyles, ZipEntries::stored));
  const Sheet deflated = read_only_sheet(xlsx_package(sheet, kSharedStrings, kStyles));
  ASSERT_EQ(stored.columns(), 2u);
  ASSERT_EQ(stored.rows(), deflated.rows());
  for (std::size_t c = 0; c < 2; ++c) {
    EXPECT_EQ(stored.at(0, c).kind, deflated.at(0, c).kind);
    EXPECT_EQ(cell_text(stored.at(0, c)), cell_text(deflated.at(0, c)));
  }
  EXPECT_EQ(cell_text(stored.at(0, 0)), "line\rbreak_x0041_");
}

TEST(XlsxBroken, GivesClearErrors) {
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"bad shared string index",
       xlsx_package(worksheet(R"(<row><c t="s"><v>5</v></c></row>)"), kSharedStrings),
       "shared string 5 does not exist"},
      {"no shared strings", xlsx_package(worksheet(R"(<row><c t="s"><v>0</v></c></row>)")),
       "shared string 0"},
      {"cell outside the worksheet",
       xlsx_package(worksheet(R"(<row><c r="XFE1"><v>1</v></c></row>)")), "outside a worksheet"},
      {"row zero", xlsx_package(worksheet(R"(<row r="0"><c><v>1</v></c></row>)")), "row number 0"},
      {"bad reference", xlsx_package(worksheet(R"(<row><c r="12"><v>1</v></c></row>)")),
       "not valid"},
      {"unclosed element", xlsx_package(worksheet("<row><c><v>1</v></c>")), "not well-formed"},
      {"document type", xlsx_package(R"(<!DOCTYPE x [<!ENTITY a "aaaa">]><worksheet/>)"),
       "document type"},
      {"missing worksheet part",
       make_zip({{"xl/workbook.xml", R"(<workbook><sheets><sheet name="S" r:id="rId1" )"
                                     R"(xmlns:r="urn:r"/></sheets></workbook>)"},
                 {"xl/_rels/workbook.xml.rels",
                  R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" )"
                  R"(Target="worksheets/gone.xml"/></Relationships>)"}}),
       "gone.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { read_only_sheet(c.bytes); }, ThrowsMessage<ExcelError>(HasSubstr(c.message)));
  }
  EXPECT_THAT(
      [] {
        Workbook::from_memory(make_zip({{"hello.txt", "hi"}}));
      },
      ThrowsMessage<ExcelError>(HasSubstr("no workbook")));
  EXPECT_THAT(
      [] {
        Workbook::from_memory({'P', 'K', 3, 4, 0, 0});
      },
      ThrowsMessage<ExcelError>(HasSubstr("zip")));
  EXPECT_THAT([] { Workbook::from_memory({'x'}); },
              ThrowsMessage<ExcelError>(HasSubstr("not an Excel workbook")));
}

TEST(XlsxBroken, BoundsInflatedPartsAndSheetSizes) {
  // A megabyte of spaces deflates to a few kilobytes.
  const std::string padded = worksheet(std::string(1 << 20, ' ') + R"(<row><c><v>1</v></c></row>)");
  ReadLimits small;
  small.max_part_bytes = 64 * 1024;
  EXPECT_THAT([&] { read_only_sheet(xlsx_package(padded), small); },
              ThrowsMessage<ExcelError>(HasSubstr("inflates to more than")));
  EXPECT_EQ(read_only_sheet(xlsx_package(padded)).at(0, 0).number, 1.0);

  // Two cells at opposite corners would span the whole worksheet grid.
  const std::string corners = worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"
                                        R"(<row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)");
  EXPECT_THAT([&] { read_only_sheet(xlsx_package(corners)); },
              ThrowsMessage<ExcelError>(HasSubstr("exceeds the limit")));
  // The grid is refused as soon as it passes the limit, in order or not, and a grid of exactly
  // the limit is read.
  ReadLimits four_cells;
  four_cells.max_cells = 4;
  const struct {
    const char* rows;
    bool refused;
  } grids[] = {
      {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>)", false},
      {R"(<row r="2"><c r="B2"><v>2</v></c></row><row r="1"><c r="A1"><v>1</v></c></row>)", false},
      {R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="5"><c r="A5"><v>2</v></c></row>)", true},
      {R"(<row r="1"><c r="A1"><v>1</v></c><c r="E1"><v>2</v></c></row>)", true},
      {R"(<row r="1"><c r="B1"><v>1</v></c></row><row r="3"><c r="A3"><v>2</v></c></row>)", true},
      {R"(<row r="3"><c r="B3"><v>2</v></c></row><row r="1"><c r="A1"><v>1</v></c></row>)", true},
  };
  for (const auto& grid : grids) {
    SCOPED_TRACE(grid.rows);
    const auto bytes = xlsx_package(worksheet(grid.rows));
    if (grid.refused)
      EXPECT_THAT([&] { read_only_sheet(bytes, four_cells); },
                  ThrowsMessage<ExcelError>(HasSubstr("exceeds the limit of 4 cells")));
    else
      EXPECT_EQ(read_only_sheet(bytes, four_cells).at(1, 1).number, 2.0);
  }
  ReadLimits few_cells;
  few_cells.max_cells = 3;
  EXPECT_THAT(
      [&] {
        read_only_sheet(
            xlsx_package(worksheet(
                R"(<row><c/><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c><c><v>1</v></c></row>)")),
            few_cells);
      },
      ThrowsMessage<ExcelError>(HasSubstr("more than 3 cells")));

  // Texts longer than a workbook cell holds, in each place a text can come from.
  ReadLimits short_texts;
  short_texts.max_text_bytes = 10;
  const std::string long_text(11, 'x');
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } long_texts[] = {
      {"value", xlsx_package(worksheet(R"(<row><c t="str"><v>)" + long_text + "</v></c></row>"))},
      {"inline string", xlsx_package(worksheet(R"(<row><c t="inlineStr"><is><t>)" + long_text +
                                               "</t></is></c></row>"))},
      {"shared string",
       xlsx_package(worksheet(R"(<row><c t="s"><v>0</v></c></row>)"),
                    "<sst><si><r><t>xxxxxx</t></r><r><t>xxxxx</t></r></si></sst>")},
  };
  for (const auto& c : long_texts) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { read_only_sheet(c.bytes, short_texts); },
                ThrowsMessage<ExcelError>(HasSubstr("runs past 10 bytes")));
    EXPECT_EQ(cell_text(read_only_sheet(c.bytes).at(0, 0)), long_text);
  }
}

}  // namespace
}  // namespace trazzo::formats::excel
