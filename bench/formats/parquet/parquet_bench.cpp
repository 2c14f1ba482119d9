// Hot paths of the Parquet codec on a table like the program's: a float64 time column and
// 20 float32 signals.
#include <benchmark/benchmark.h>

#include <cmath>

#include "formats/parquet/reader.hpp"
#include "formats/parquet/writer.hpp"

namespace {

using namespace trazzo::formats::parquet;

constexpr size_t kRows = 500'000;

const Table& signals() {
  static const Table table = [] {
    Table t;
    t.num_rows = kRows;
    std::vector<double> time(kRows);
    for (size_t i = 0; i < kRows; ++i) time[i] = static_cast<double>(i) * 1e-4;
    t.columns.push_back({.name = "__index__", .data = std::move(time)});
    for (int c = 1; c <= 20; ++c) {
      std::vector<float> values(kRows);
      for (size_t i = 0; i < kRows; ++i)
        values[i] = std::sin(static_cast<float>(i * c) * 1e-3f) * 100.0f;
      t.columns.push_back({.name = "signal_" + std::to_string(c), .data = std::move(values)});
    }
    return t;
  }();
  return table;
}

const std::vector<uint8_t>& signals_file() {
  static const std::vector<uint8_t> bytes = write_parquet(signals());
  return bytes;
}

void set_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kRows) *
                          (8 + 20 * 4));
}

void BM_WriteZstd(benchmark::State& state) {
  WriteOptions options;
  options.codec = static_cast<Codec>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(write_parquet(signals(), options));
  set_bytes(state);
}
BENCHMARK(BM_WriteZstd)
    ->Arg(static_cast<int>(Codec::Zstd))
    ->Arg(static_cast<int>(Codec::Uncompressed))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ReadAll(benchmark::State& state) {
  const ParquetFile file = ParquetFile::from_bytes(signals_file());
  for (auto _ : state) benchmark::DoNotOptimize(file.read());
  set_bytes(state);
}
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a lazy file asks for: two columns, the first rows, or a sample over the whole file.
void BM_ReadLazy(benchmark::State& state) {
  const ParquetFile file = ParquetFile::from_bytes(signals_file());
  ReadOptions options;
  options.columns = {"__index__", "signal_7"};
  if (state.range(0) == 1) options.limit = 1000;
  if (state.range(0) == 2) options.every_nth = 100;
  for (auto _ : state) benchmark::DoNotOptimize(file.read(options));
}
BENCHMARK(BM_ReadLazy)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
