// libFuzzer target for the workbook readers. The first byte picks what the rest is:
//   0: a whole zip workbook (.xlsx, .xlsm, .xlsb)
//   1: the worksheet XML of an otherwise sound .xlsx
//   2: the shared strings XML of an .xlsx
//   3: the styles XML of an .xlsx
//   4: the worksheet records of an otherwise sound .xlsb
//   5: the workbook records of an .xlsb
//   6: a whole .xls file
// Readers may refuse the input with ExcelError; anything else (a crash, a sanitizer
// report, another exception, a timeout) is a finding.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/excel/workbook.hpp"
#include "formats/excel/xlsb_writer.hpp"
#include "formats/excel/zip_writer.hpp"

namespace excel = trazzo::formats::excel;
namespace fixtures = trazzo::formats::excel::fixtures;

namespace {

excel::ReadLimits fuzz_limits() {
  excel::ReadLimits limits;
  limits.max_part_bytes = 8u << 20;
  // The walk below visits every place of a sheet's grid: a grid far larger than an input of a
  // few kilobytes can fill is refused instead (which the limit is there to do).
  limits.max_cells = 1u << 14;
  limits.max_text_bytes = 4096;
  return limits;
}

// The package around the part under test is stored, not deflated: it is made again for each
// input.
constexpr auto kStored = fixtures::ZipEntries::stored;
const std::string kSheet = fixtures::worksheet(
    R"(<row r="1"><c r="A1" t="s" s="1"><v>0</v></c><c r="B1"><v>2.5</v></c></row>)");
const std::string kSharedStrings = R"(<sst><si><t>a</t></si><si><r><t>b</t></r></si></sst>)";
const std::string kStyles =
    R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/></numFmts>)"
    R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="14"/></cellXfs></styleSheet>)";

std::vector<std::uint8_t> xlsb_with(const std::string& part, const std::string& bytes) {
  fixtures::XlsbWriter writer;
  writer.shared_string("a");
  writer.style(164);
  writer.number_format(164, "yyyy-mm-dd hh:mm");
  writer.sheet("S").row(0).real(0, 45'000.0, 1);
  writer.override_part(part, bytes);
  return writer.build(fixtures::ZipEntries::stored);
}

void read_everything(excel::Workbook& workbook) {
  for (std::size_t i = 0; i < workbook.sheet_names().size(); ++i) {
    for (const auto max_rows : {std::optional<std::size_t>(30), std::optional<std::size_t>()}) {
      const excel::Sheet sheet = workbook.read_sheet(i, max_rows);
      for (std::size_t r = 0; r < sheet.rows(); ++r) {
        for (std::size_t c = 0; c < sheet.columns(); ++c) (void)excel::cell_text(sheet.at(r, c));
      }
      for (std::size_t c = 0; c < sheet.columns(); ++c) {
        if (sheet.column_has_cells(c, sheet.rows() / 2) && !sheet.column_has_cells(c))
          __builtin_trap();
      }
    }
  }
}

}  // namespace

// The packages made for each input stamp their entries with the local time, and without TZ the
// C library reads the time zone file again at each such stamp: a stat and a read for each
// input. A zone named once is read once; the readers take no time from a package.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "UTC", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    std::vector<std::uint8_t> bytes;
    switch (data[0] % 7) {
      case 0:
        bytes.assign(rest.begin(), rest.end());
        break;
      case 1:
        bytes = fixtures::xlsx_package(rest, kSharedStrings, kStyles, kStored);
        break;
      case 2:
        bytes = fixtures::xlsx_package(kSheet, rest, kStyles, kStored);
        break;
      case 3:
        bytes = fixtures::xlsx_package(kSheet, kSharedStrings, rest, kStored);
        break;
      case 4:
        bytes = xlsb_with("xl/worksheets/sheet1.bin", rest);
        break;
      case 5:
        bytes = xlsb_with("xl/workbook.bin", rest);
        break;
      case 6:
        bytes.assign(rest.begin(), rest.end());
        break;
    }
    excel::Workbook workbook = excel::Workbook::from_memory(std::move(bytes), fuzz_limits());
    read_everything(workbook);
  } catch (const excel::ExcelError&) {
  }
  return 0;
}
