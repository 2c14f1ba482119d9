// Hostile workbooks that are small on disk: reading them must cost what their cells hold, not
// what their span or their texts claim.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/excel/workbook.hpp"
#include "formats/excel/xml_stream.hpp"
#include "formats/excel/zip_writer.hpp"

namespace {

using namespace trazzo::formats::excel;

// Two cells at the corners of an 8190 x 8190 span (a file of a few kilobytes).
void BM_ReadSparseCorners(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = fixtures::xlsx_package(fixtures::worksheet(
      R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="8190"><c r="LBZ8190"><v>2</v></c></row>)"));
  for (auto _ : state) {
    Sheet sheet = Workbook::from_memory(bytes).read_sheet(std::size_t{0});
    benchmark::DoNotOptimize(sheet.at(8189, 8189).number);
  }
}
BENCHMARK(BM_ReadSparseCorners)->Unit(benchmark::kMillisecond);

// One inline string of 100 MB, refused as it is read.
void BM_RefuseHugeText(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = fixtures::xlsx_package(
      fixtures::worksheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" +
                          std::string(100 << 20, 'x') + "</t></is></c></row>"));
  for (auto _ : state) {
    try {
      Workbook::from_memory(bytes).read_sheet(std::size_t{0});
    } catch (const ExcelError&) {
    }
  }
}
BENCHMARK(BM_RefuseHugeText)->Unit(benchmark::kMillisecond);

constexpr int kDatedRows = 200'000;

// The rows of a sheet of kDatedRows rows a minute apart, its time one date-time cell a row or a
// date cell beside a time cell, then a value.
std::string dated_rows(bool date_beside_time) {
  std::string xml;
  char cells[200];
  for (int r = 0; r < kDatedRows; ++r) {
    const int row = r + 1, day = 45292 + r / 1440, minute = r % 1440;
    if (date_beside_time)
      std::snprintf(cells, sizeof cells,
                    R"(<row r="%d"><c r="A%d" s="1"><v>%d</v></c><c r="B%d" s="2"><v>%.17g</v>)"
                    R"(</c><c r="C%d"><v>%d</v></c></row>)",
                    row, row, day, row, minute / 1440.0, row, minute % 97);
    else
      std::snprintf(
          cells, sizeof cells,
          R"(<row r="%d"><c r="A%d" s="3"><v>%.17g</v></c><c r="B%d"><v>%d</v></c></row>)", row,
          row, day + minute / 1440.0, row, minute % 97);
    xml += cells;
  }
  return xml;
}

// The dated rows, their time one date-time cell (0) or a date cell beside a time cell (1): what
// the parse and the cell store cost per cell.
void BM_ReadDatedRows(benchmark::State& state) {
  const std::string styles =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
      R"(<cellXfs count="4"><xf/><xf numFmtId="14"/><xf numFmtId="21"/><xf numFmtId="22"/>)"
      R"(</cellXfs></styleSheet>)";
  const std::string xml = dated_rows(state.range(0) == 1);
  const std::vector<std::uint8_t> bytes =
      fixtures::xlsx_package(fixtures::worksheet(xml), "", styles);
  for (auto _ : state) {
    Sheet sheet = Workbook::from_memory(bytes).read_sheet(std::size_t{0});
    benchmark::DoNotOptimize(sheet.at(kDatedRows - 1, 1).number);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_ReadDatedRows)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("date_beside_time")
    ->Unit(benchmark::kMillisecond);

// Counts what a parse hands out.
class CountingHandler : public XmlHandler {
 public:
  void start(std::string_view, const char** attributes) override {
    for (const char** a = attributes; *a; a += 2) ++events;
    ++events;
  }
  void end(std::string_view) override { ++events; }
  void text(std::string_view text) override { events += text.size(); }
  std::size_t events = 0;
};

// The XML of the dated rows of a date cell beside a time cell through expat (0) and through the
// plain reader (1), the inflating and the events alone.
void BM_ParseDatedRows(benchmark::State& state) {
  const std::string xml = fixtures::worksheet(dated_rows(true));
  const ZipArchive archive = ZipArchive::open_memory(fixtures::make_zip({{"sheet.xml", xml}}));
  for (auto _ : state) {
    CountingHandler handler;
    if (state.range(0) == 0)
      parse_xml_part(archive, "sheet.xml", xml.size(), handler);
    else if (!parse_plain_xml_part(archive, "sheet.xml", xml.size(), handler))
      state.SkipWithError("the plain reader declined the sheet");
    benchmark::DoNotOptimize(handler.events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(xml.size()));
}
BENCHMARK(BM_ParseDatedRows)->Arg(0)->Arg(1)->ArgName("plain")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
