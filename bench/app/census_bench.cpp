// What the performance monitor's census costs the UI thread on a heavy tab: the workspace of the
// lines benchmark (a cell of one series and 5,000 horizontal lines) opened by the program's
// window wired as the program does, its second tab shown, then the census the readout takes
// every half second, taken again and again. Run under xvfb-run.
//
// Counters: items (what the census counted under the visible plots), plots, scan_ms (the
// census's own timing of its last run). The time per iteration is one census. Goal: well
// under a millisecond, so that a frame it lands on is not longer than the others.

#include <cstdint>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "app/hlines_workspace.hpp"

namespace {

using namespace trazzo;

void BM_CensusOfATabOfManyLines(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const auto file = bench::hlines_workspace(bench::bench_folder("census_bench"));
  bench::Session session("census_bench", bench::Session::Wiring::program);
  bench::show_hlines_tab(session, file);
  session.passes(20);
  perf::Scan scan;
  for (auto _ : state) {
    scan = app::plot_census(session.viewport());
    benchmark::DoNotOptimize(scan);
  }
  std::int64_t items = 0;
  for (const auto& entry : scan.census) items += entry.items;
  state.counters["items"] = static_cast<double>(items);
  state.counters["plots"] = static_cast<double>(scan.plots);
  state.counters["scan_ms"] = scan.scan_ms;
}
BENCHMARK(BM_CensusOfATabOfManyLines)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
