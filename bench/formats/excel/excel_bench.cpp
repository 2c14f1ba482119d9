// Hostile workbooks that are small on disk: reading them must cost what their cells hold, not
// what their span or their texts claim.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/excel/workbook.hpp"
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

}  // namespace

BENCHMARK_MAIN();
