// Binary workbooks made by our own test writer.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/excel/workbook.hpp"
#include "formats/excel/xlsb_writer.hpp"

namespace trazzo::formats::excel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using namespace fixtures;

constexpr double kJan5 = 1'704'412'800.0;  // 2024-01-05 00:00:00

std::string sheet_text(const Sheet& sheet, std::size_t row, std::size_t column) {
  return cell_text(sheet.at(row, column));
}

TEST(Xlsb, ReadsSheetsCellsAndDates) {
  XlsbWriter writer;
  const std::uint32_t time_name = writer.shared_string("Time");
  const std::uint32_t value_name = writer.shared_string("Wert µV");
  writer.number_format(164, "yyyy-mm-dd hh:mm:ss");
  const std::uint32_t date_time = writer.style(164);
  const std::uint32_t date = writer.style(14);
  const std::uint32_t elapsed = writer.style(46);
  writer.sheet("Data")
      .row(0)
      .shared_text(0, time_name)
      .shared_text(1, value_name)
      .text(2, "inline")
      .rich_text(3, "rich")
      .row(1)
      .real(0, 45'296.5, date_time)
      .real(1, 11.25)
      .boolean(2, true)
      .error(3, 0x07)
      .blank(4)
      .row(2)
      .real(0, 45'296.0, date)
      .formula_number(1, 22.5)
      .formula_boolean(2, false)
      .formula_error(3, 0x2A)
      .formula_text(4, "ok")
      .row(4)
      .rk(0, (5u << 2) | 2u)
      .rk(1, (1234u << 2) | 3u)
      .rk(2, 0x3FF80000u)
      .rk(3, 0x3FF80001u)
      .rk(4, static_cast<std::uint32_t>(-7) << 2 | 2u)
      .row(5)
      .real(0, 1.25, elapsed);
  writer.sheet("Leer");
  writer.sheet("Mésures Ω").row(3).real(2, 1.0);
  Workbook workbook = Workbook::from_memory(writer.build());

  EXPECT_EQ(workbook.sheet_names(), (std::vector<std::string>{"Data", "Leer", "Mésures Ω"}));
  const Sheet sheet = workbook.read_sheet("Data");
  ASSERT_EQ(sheet.rows(), 6u);
  ASSERT_EQ(sheet.columns(), 5u);
  const struct {
    std::size_t row, column;
    CellKind kind;
    const char* text;
  } cases[] = {
      {0, 0, CellKind::String, "Time"},
      {0, 1, CellKind::String, "Wert µV"},
      {0, 2, CellKind::String, "inline"},
      {0, 3, CellKind::String, "rich"},
      {1, 0, CellKind::DateTime, "2024-01-05 12:00:00"},
      {1, 1, CellKind::Number, "11.25"},
      {1, 2, CellKind::Boolean, "true"},
      {1, 3, CellKind::Error, "#DIV/0!"},
      {1, 4, CellKind::Empty, ""},
      {2, 0, CellKind::Date, "2024-01-05"},
      {2, 1, CellKind::Number, "22.5"},
      {2, 2, CellKind::Boolean, "false"},
      {2, 3, CellKind::Error, "#N/A"},
      {2, 4, CellKind::String, "ok"},
      {3, 0, CellKind::Empty, ""},
      {4, 0, CellKind::Number, "5"},
      {4, 1, CellKind::Number, "12.34"},
      {4, 2, CellKind::Number, "1.5"},
      {4, 3, CellKind::Number, "0.015"},
      {4, 4, CellKind::Number, "-7"},
      {5, 0, CellKind::Duration, "30:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(sheet.at(c.row, c.column).kind, c.kind);
    EXPECT_EQ(sheet_text(sheet, c.row, c.column), c.text);
  }
  EXPECT_DOUBLE_EQ(sheet.at(1, 0).number, kJan5 + 43'200.0);

  EXPECT_EQ(workbook.read_sheet("Leer").rows(), 0u);
  const Sheet last = workbook.read_sheet(std::size_t{2});
  EXPECT_EQ(last.first_row(), 3u);
  EXPECT_EQ(last.first_column(), 2u);
  EXPECT_EQ(last.at(0, 0).number, 1.0);
}

// Short cell records carry no column: each stands right of the row's previous cell.
TEST(Xlsb, ReadsShortCellsAfterThePreviousCellOfTheirRow) {
  XlsbWriter writer;
  const std::uint32_t shared = writer.shared_string("geteilt");
  const std::uint32_t date = writer.style(14);
  const auto short_cell = [](std::uint32_t type, RecordBody body) { return record(type, body); };
  writer.sheet("S")
      .row(0)
      .raw(short_cell(0x10, RecordBody().u32(date).f64(45'296.0)))  // no previous cell: column 0
      .raw(short_cell(0x0D, RecordBody().u32(0).u32((1234u << 2) | 3u)))
      .raw(short_cell(0x0F, RecordBody().u32(0).u8(1)))
      .raw(short_cell(0x0E, RecordBody().u32(0).u8(0x07)))
      .row(1)
      .real(3, 2.5)
      .raw(short_cell(0x11, RecordBody().u32(0).wide("kurz")))
      .raw(short_cell(0x0C, RecordBody().u32(0)))
      .raw(short_cell(0x12, RecordBody().u32(0).u32(shared)))
      .blank(8)
      .raw(short_cell(0x10, RecordBody().u32(0).f64(-0.125)));
  const Sheet sheet = Workbook::from_memory(writer.build()).read_sheet("S");
  ASSERT_EQ(sheet.rows(), 2u);
  ASSERT_EQ(sheet.columns(), 10u);
  const struct {
    std::size_t row, column;
    CellKind kind;
    const char* text;
  } cases[] = {
      {0, 0, CellKind::Date, "2024-01-05"}, {0, 1, CellKind::Number, "12.34"},
      {0, 2, CellKind::Boolean, "true"},    {0, 3, CellKind::Error, "#DIV/0!"},
      {1, 3, CellKind::Number, "2.5"},      {1, 4, CellKind::String, "kurz"},
      {1, 5, CellKind::Empty, ""},          {1, 6, CellKind::String, "geteilt"},
      {1, 8, CellKind::Empty, ""},          {1, 9, CellKind::Number, "-0.125"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(sheet.at(c.row, c.column).kind, c.kind);
    EXPECT_EQ(sheet_text(sheet, c.row, c.column), c.text);
  }
}

TEST(Xlsb, Counts1904DatesAndPeeksAtTheFirstRows) {
  XlsbWriter writer;
  writer.use_1904_dates();
  const std::uint32_t date = writer.style(14);
  XlsbSheetWriter& sheet = writer.sheet("S");
  for (std::uint32_t row = 2; row < 50; ++row) sheet.row(row).real(0, 43'834.0 + row, date);
  Workbook workbook = Workbook::from_memory(writer.build());
  const Sheet peek = workbook.read_sheet(std::size_t{0}, 30);
  ASSERT_EQ(peek.rows(), 30u);
  EXPECT_EQ(peek.at(0, 0).kind, CellKind::Date);
  EXPECT_DOUBLE_EQ(peek.at(0, 0).number, kJan5 + 2 * 86'400.0);
  EXPECT_EQ(workbook.read_sheet(std::size_t{0}).rows(), 48u);
}

TEST(Xlsb, GivesClearErrorsForBrokenRecords) {
  const auto sheet_with = [](const std::string& records) {
    XlsbWriter writer;
    writer.sheet("S").row(0).raw(records);
    return writer.build();
  };
  const std::string real = record(0x05, RecordBody().u32(0).u32(0).f64(1.0));
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"record shorter than its fields",
       sheet_with(record(0x05, RecordBody().u32(0).u32(0).u16(1))), "too short"},
      {"string longer than its record",
       sheet_with(record(0x06, RecordBody().u32(0).u32(0).u32(1000).u16('a'))),
       "runs past its end"},
      {"size of more than four bytes", sheet_with(std::string("\x05\xff\xff\xff\xff\x01", 6)),
       "malformed record"},
      {"shared string that does not exist",
       sheet_with(record(0x07, RecordBody().u32(0).u32(0).u32(3))), "shared string 3"},
      {"short cell shorter than its fields", sheet_with(record(0x10, RecordBody().u32(0).u32(0))),
       "too short"},
      {"short cell past the last column",
       sheet_with(record(0x05, RecordBody().u32(16'383).u32(0).f64(1.0)) +
                  record(0x10, RecordBody().u32(0).f64(2.0))),
       "outside a worksheet"},
      {"string longer than a cell holds",
       sheet_with(record(0x06, RecordBody().u32(0).u32(0).wide(std::string(200'000, 'x')))),
       "runs past"},
      {"column past the worksheet",
       sheet_with(record(0x05, RecordBody().u32(20'000).u32(0).f64(1.0))), "outside a worksheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { Workbook::from_memory(c.bytes).read_sheet(std::size_t{0}); },
                ThrowsMessage<ExcelError>(HasSubstr(c.message)));
  }

  XlsbWriter cut_sheet;
  cut_sheet.sheet("S");
  cut_sheet.override_part("xl/worksheets/sheet1.bin", real.substr(0, real.size() - 3));
  EXPECT_THAT([&] { Workbook::from_memory(cut_sheet.build()).read_sheet(std::size_t{0}); },
              ThrowsMessage<ExcelError>(HasSubstr("ends inside a record")));

  XlsbWriter broken_book;
  broken_book.sheet("S");
  broken_book.override_part("xl/workbook.bin", record(0x9C, RecordBody().u32(0).u32(1)));
  EXPECT_THAT([&] { Workbook::from_memory(broken_book.build()); },
              ThrowsMessage<ExcelError>(HasSubstr("too short")));
}

}  // namespace
}  // namespace trazzo::formats::excel
