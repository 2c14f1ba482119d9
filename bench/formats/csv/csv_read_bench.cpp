// Throughput of the CSV reader on an in-memory numeric table, whole and in parts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "formats/csv/byte_source.hpp"
#include "formats/csv/csv_file.hpp"
#include "platform/mapped_file.hpp"

namespace csv = trazzo::formats::csv;

namespace {

std::string numeric_table(std::size_t rows, std::size_t data_columns) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-1000.0, 1000.0);
  std::string text = "time";
  for (std::size_t c = 0; c < data_columns; ++c) text += ",s" + std::to_string(c);
  text += '\n';
  char buffer[64];
  for (std::size_t r = 0; r < rows; ++r) {
    text += std::to_string(static_cast<double>(r) * 1e-3);
    for (std::size_t c = 0; c < data_columns; ++c) {
      const int n = std::snprintf(buffer, sizeof buffer, ",%.5f", value(random));
      text.append(buffer, static_cast<std::size_t>(n));
    }
    text += '\n';
  }
  return text;
}

const csv::CsvFile& table() {
  static const csv::CsvFile file = csv::CsvFile::from_bytes(numeric_table(200000, 20));
  return file;
}

csv::ReadRequest request_for(std::size_t columns) {
  csv::ReadRequest request;
  request.columns.push_back({0, csv::CellType::Float64});
  for (std::size_t i = 1; i < columns; ++i) request.columns.push_back({i, csv::CellType::Float32});
  return request;
}

// A file of 1 M rows of a time and two signals, mapped as a file read on demand is: its row
// index made, which records every page for the content check before it scans it and checks it
// after, and a read of its time and one signal, which checks every page it takes against the
// record; the same read of the file touched since it was mapped; then that check alone. The
// CPU time given is that of every thread, which a loaded machine disturbs less than the wall
// time.
const std::filesystem::path& mapped_table_path() {
  static const std::filesystem::path path = [] {
    const auto file = std::filesystem::temp_directory_path() / "trazzo_bench_content_check.csv";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << numeric_table(1000000, 2);
    return file;
  }();
  return path;
}

void BM_MappedRowIndex(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const auto file = csv::CsvFile::open(mapped_table_path());
    state.ResumeTiming();
    benchmark::DoNotOptimize(file.row_count());
  }
}
BENCHMARK(BM_MappedRowIndex)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_MappedReadOfTimeAndOneColumn(benchmark::State& state) {
  const auto file = csv::CsvFile::open(mapped_table_path());
  file.row_count();
  const auto request = request_for(2);
  for (auto _ : state) benchmark::DoNotOptimize(file.read(request));
}
BENCHMARK(BM_MappedReadOfTimeAndOneColumn)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_MappedReadOfTimeAndOneColumnTouchedSince(benchmark::State& state) {
  const auto file = csv::CsvFile::open(mapped_table_path());
  file.row_count();
  std::filesystem::last_write_time(mapped_table_path(),
                                   std::filesystem::file_time_type::clock::now());
  const auto request = request_for(2);
  for (auto _ : state) benchmark::DoNotOptimize(file.read(request));
}
BENCHMARK(BM_MappedReadOfTimeAndOneColumnTouchedSince)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// The content check alone: every page of that file recorded, then checked.
void BM_ContentCheckOfEveryPage(benchmark::State& state) {
  const auto source = csv::ByteSource::map_file(mapped_table_path());
  const std::size_t size = source->bytes().size();
  source->mapped()->record_pages(0, size);
  for (auto _ : state) benchmark::DoNotOptimize(source->mapped()->why_pages_differ(0, size));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_ContentCheckOfEveryPage)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadAllColumns(benchmark::State& state) {
  const csv::CsvFile& file = table();
  file.row_count();
  const auto request = request_for(file.column_names().size());
  for (auto _ : state) benchmark::DoNotOptimize(file.read(request));
  state.SetItemsProcessed(state.iterations() * 200000 * 21);
}
BENCHMARK(BM_ReadAllColumns)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTimeAndOneColumn(benchmark::State& state) {
  const csv::CsvFile& file = table();
  file.row_count();
  const auto request = request_for(2);
  for (auto _ : state) benchmark::DoNotOptimize(file.read(request));
}
BENCHMARK(BM_ReadTimeAndOneColumn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EveryHundredthRow(benchmark::State& state) {
  const csv::CsvFile& file = table();
  file.row_count();
  auto request = request_for(file.column_names().size());
  request.rows.stride = 100;
  for (auto _ : state) benchmark::DoNotOptimize(file.read(request));
}
BENCHMARK(BM_EveryHundredthRow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildRowIndex(benchmark::State& state) {
  const std::string text = numeric_table(200000, 20);
  for (auto _ : state) {
    state.PauseTiming();
    const csv::CsvFile file = csv::CsvFile::from_bytes(text);
    state.ResumeTiming();
    benchmark::DoNotOptimize(file.row_count());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BuildRowIndex)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
