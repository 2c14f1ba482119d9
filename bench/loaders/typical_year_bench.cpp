// What reading a time axis for a typical year costs a load: a minute axis of a million rows that
// rises (every file in time order: one pass, nothing moved), and a typical year of a million
// rows (its months from years of their own: every stamp moved). The axis counts from 1970.
// On a shared 16-core machine at load average 70, medians of 5: 0.39 ms and 36 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "loaders/typical_year.hpp"

namespace {

using namespace trazzo;

constexpr std::size_t rows = 1'000'000;

void ARisingAxis(benchmark::State& state) {
  std::vector<double> seconds(rows);
  for (std::size_t row = 0; row < rows; ++row) seconds[row] = 60.0 * static_cast<double>(row);
  const data::ColumnPtr axis = data::make_column(std::move(seconds));
  for (auto _ : state) {
    std::optional<loaders::TypicalYear> found;
    benchmark::DoNotOptimize(loaders::read_as_one_year(axis, {}, found));
  }
}
BENCHMARK(ARisingAxis)->Unit(benchmark::kMillisecond);

void ATypicalYear(benchmark::State& state) {
  // Each month's rows 25 s apart from its first, the month from 2005, 1998, 2005, ...
  std::vector<double> seconds;
  seconds.reserve(rows);
  for (unsigned month = 1; month <= 12; ++month) {
    const int year = month % 2 ? 2005 : 1998;
    const std::chrono::sys_days first{std::chrono::year{year} / month / 1};
    const double start = 86'400.0 * static_cast<double>(first.time_since_epoch().count());
    for (std::size_t row = 1; row <= rows / 12; ++row)
      seconds.push_back(start + 25.0 * static_cast<double>(row));
  }
  const data::ColumnPtr axis = data::make_column(std::move(seconds));
  for (auto _ : state) {
    std::optional<loaders::TypicalYear> found;
    benchmark::DoNotOptimize(loaders::read_as_one_year(axis, {}, found));
    if (!found) state.SkipWithError("not read as a typical year");
  }
}
BENCHMARK(ATypicalYear)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
