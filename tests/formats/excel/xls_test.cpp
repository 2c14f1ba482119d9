// Hand-built .xls workbooks: the record forms LibreOffice's files do not show, and
// broken containers and records.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "formats/excel/workbook.hpp"
#include "formats/excel/xls_writer.hpp"

namespace trazzo::formats::excel {
namespace {

using ::testing::HasSubstr;
using ::testing::ThrowsMessage;
using namespace fixtures;

std::string cell_header(std::uint16_t row, std::uint16_t column, std::uint16_t style = 0) {
  return le16(row) + le16(column) + le16(style);
}

// Styles 0 (General) and 1 (a custom date-time format 164).
const std::string kStyleRecords =
    biff_record(0x041E, le16(164) + biff_string("dd.mm.yyyy hh:mm", 2)) +
    biff_record(0x00E0, le16(0) + le16(0) + std::string(16, '\0')) +
    biff_record(0x00E0, le16(0) + le16(164) + std::string(16, '\0'));

// A shared string table whose second string goes on in a CONTINUE record, switching
// from one-byte to two-byte characters there.
const std::string kSharedStrings =
    biff_record(0x00FC, le32(2) + le32(2) + biff_string("Time", 2) + le16(6) +
                            std::string(1, '\0') + "Vol") +
    biff_record(0x003C, std::string(1, '\x01') + le16('t') + le16(0x00B5) + le16('V'));

Sheet read_sheet_of(const std::string& globals, const std::string& cells) {
  Workbook workbook = Workbook::from_memory(compound_file(biff_workbook(globals, {{"S", cells}})));
  return workbook.read_sheet(std::size_t{0});
}

TEST(Xls, ReadsEveryCellRecord) {
  const std::string cells =
      biff_record(0x00FD, cell_header(0, 0) + le32(0)) +
      biff_record(0x00FD, cell_header(0, 1) + le32(1)) +
      biff_record(0x0204, cell_header(0, 2) + biff_string("label", 2)) +
      biff_record(0x0203, cell_header(1, 0, 1) + le64(45'296.5)) +
      biff_record(0x027E, cell_header(1, 1) + le32((1234u << 2) | 3u)) +
      biff_record(0x00BD, le16(2) + le16(2) + le16(0) + le32((7u << 2) | 2u) + le16(0) +
                              le32(0x3FF80000u) + le16(3)) +
      biff_record(0x0205, cell_header(3, 0) + std::string{1, 0}) +
      biff_record(0x0205, cell_header(3, 1) + std::string{0x07, 1}) +
      // Formula results: a number, a string in the STRING record after it, a boolean, an error.
      biff_record(0x0006, cell_header(4, 0) + le64(2.5) + std::string(6, '\0')) +
      biff_record(0x0006, cell_header(4, 1) + std::string{0, 0, 0, 0, 0, 0, '\xff', '\xff'} +
                              std::string(6, '\0')) +
      // The string result goes on in a CONTINUE record, in two-byte characters there.
      biff_record(0x0207, le16(12) + std::string(1, '\0') + "from ") +
      biff_record(0x003C, std::string(1, '\x01') + le16('f') + le16('o') + le16('r') + le16('m') +
                              le16('u') + le16('l') + le16('a')) +
      biff_record(0x0006, cell_header(4, 2) + std::string{1, 0, 1, 0, 0, 0, '\xff', '\xff'} +
                              std::string(6, '\0')) +
      biff_record(0x0006, cell_header(4, 3) + std::string{2, 0, 0x2A, 0, 0, 0, '\xff', '\xff'} +
                              std::string(6, '\0'));
  const Sheet sheet = read_sheet_of(kStyleRecords + kSharedStrings, cells);
  ASSERT_EQ(sheet.rows(), 5u);
  ASSERT_EQ(sheet.columns(), 4u);
  const struct {
    std::size_t row, column;
    CellKind kind;
    const char* text;
  } cases[] = {
      {0, 0, CellKind::String, "Time"},
      {0, 1, CellKind::String,
       "Voltµ"
       "V"},
      {0, 2, CellKind::String, "label"},
      {1, 0, CellKind::DateTime, "2024-01-05 12:00:00"},
      {1, 1, CellKind::Number, "12.34"},
      {2, 2, CellKind::Number, "7"},
      {2, 3, CellKind::Number, "1.5"},
      {3, 0, CellKind::Boolean, "true"},
      {3, 1, CellKind::Error, "#DIV/0!"},
      {4, 0, CellKind::Number, "2.5"},
      {4, 1, CellKind::String, "from formula"},
      {4, 2, CellKind::Boolean, "true"},
      {4, 3, CellKind::Error, "#N/A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "row " << c.row << " column " << c.column);
    EXPECT_EQ(sheet.at(c.row, c.column).kind, c.kind);
    EXPECT_EQ(cell_text(sheet.at(c.row, c.column)), c.text);
  }
}

TEST(Xls, GivesClearErrorsForBrokenWorkbooks) {
  const std::string number = biff_record(0x0203, cell_header(0, 0) + le64(1.0));
  const auto workbook_with = [](const std::string& stream) { return compound_file(stream); };
  std::vector<std::uint8_t> loop = compound_file(biff_workbook("", {{"S", number}}));
  loop[512 + 4 * 2] = 2;  // the stream's first sector points back at itself
  loop[512 + 4 * 2 + 1] = loop[512 + 4 * 2 + 2] = loop[512 + 4 * 2 + 3] = 0;
  std::vector<std::uint8_t> no_stream = compound_file(biff_workbook("", {}));
  no_stream[1024 + 128] = 'X';  // renames "Workbook"

  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"sector chain loop", loop, "broken sector chain"},
      {"no workbook stream", no_stream, "no workbook stream"},
      {"cut container", std::vector<std::uint8_t>(loop.begin(), loop.begin() + 600),
       "past its end"},
      {"Excel 5 workbook", workbook_with(biff_record(0x0809, le16(0x0500) + std::string(14, '\0'))),
       "BIFF8"},
      {"encrypted", workbook_with(biff_workbook(biff_record(0x002F, std::string(6, '\0')), {})),
       "encrypted"},
      {"shared string past its record",
       workbook_with(biff_workbook(
           biff_record(0x00FC, le32(1) + le32(1) + le16(50) + std::string(1, '\0') + "ab"), {})),
       "ends before its last character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { Workbook::from_memory(c.bytes); },
                ThrowsMessage<ExcelError>(HasSubstr(c.message)));
  }

  const struct {
    const char* what;
    std::string cells;
    const char* message;
  } sheet_cases[] = {
      {"cell record too short", biff_record(0x0203, cell_header(0, 0) + le32(1)), "too short"},
      {"shared string that does not exist", biff_record(0x00FD, cell_header(0, 0) + le32(9)),
       "shared string 9"},
      {"multiple RK cells past the worksheet",
       biff_record(0x00BD,
                   le16(0) + le16(16'383) + le16(0) + le32(2) + le16(0) + le32(2) + le16(16'384)),
       "outside a worksheet"},
  };
  for (const auto& c : sheet_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { read_sheet_of("", c.cells); },
                ThrowsMessage<ExcelError>(HasSubstr(c.message)));
  }

  // A sheet whose records run on without an EOF, and one placed past the stream's end.
  std::string stream = biff_workbook("", {{"S", number}});
  stream.resize(stream.size() - 4);
  EXPECT_THAT([&] { Workbook::from_memory(compound_file(stream)).read_sheet(std::size_t{0}); },
              ThrowsMessage<ExcelError>(HasSubstr("S")));
}

}  // namespace
}  // namespace trazzo::formats::excel
