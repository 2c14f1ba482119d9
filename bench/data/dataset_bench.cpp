// Column statistics and row sampling on a recording-sized column.
#include <benchmark/benchmark.h>

#include <cmath>

#include "data/dataset.hpp"
#include "data/statistics.hpp"

namespace data = trazzo::data;

namespace {

const data::Dataset& recording() {
  static const data::Dataset dataset = [] {
    constexpr std::size_t rows = 2'000'000;
    std::vector<double> time(rows);
    std::vector<float> signal(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      time[i] = static_cast<double>(i) * 1e-4;
      signal[i] = static_cast<float>(std::sin(static_cast<double>(i) * 1e-3));
    }
    return data::Dataset({{"__index__", data::make_column(std::move(time))},
                          {"signal", data::make_column(std::move(signal))}});
  }();
  return dataset;
}

void BM_ColumnStatistics(benchmark::State& state) {
  const data::Column& column = recording().column("signal");
  for (auto _ : state) benchmark::DoNotOptimize(data::column_statistics(column));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(column.size()));
}
BENCHMARK(BM_ColumnStatistics)->Unit(benchmark::kMillisecond);

void BM_EveryNthRow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(recording().every_nth(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_EveryNthRow)->Arg(2)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
