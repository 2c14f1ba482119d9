// What the performance monitor's census costs the UI thread on a heavy tab: the workspace of the
// lines benchmark (a cell of one series and 5,000 horizontal lines) opened by the program's
// window wired as the program does, its second tab shown, then the census the readout takes
// every half second, taken again and again. Run under xvfb-run.
//
// BM_WholeCensus takes each census in one step: the time per iteration is what one census
// costs in all. BM_CensusInSteps takes them as the program does, a step of the program's
// budget a frame. Counters: items (what a census counted under the visible plots), plots,
// scan_ms (the census's own timing of its last run, all its steps), steps (per census) and
// longest_step_ms. Goal: no step longer than a few milliseconds, so that a frame it lands on
// is not longer than the others.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "app/hlines_workspace.hpp"

namespace {

using namespace trazzo;

void census_of_a_tab_of_many_lines(benchmark::State& state, double budget_s) {
  spdlog::set_level(spdlog::level::warn);
  const auto file = bench::hlines_workspace(bench::bench_folder("census_bench"));
  bench::Session session("census_bench", bench::Session::Wiring::program);
  bench::show_hlines_tab(session, file);
  session.passes(20);
  perf::CensusWalk walk;
  std::optional<perf::Scan> scan;
  double longest_step_ms = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    do {
      const auto start = std::chrono::steady_clock::now();
      scan = app::step_plot_census(session.viewport(), walk, budget_s);
      longest_step_ms = std::max(longest_step_ms, std::chrono::duration<double, std::milli>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count());
      ++steps;
    } while (!scan);
  }
  std::int64_t items = 0;
  for (const auto& entry : scan->census) items += entry.items;
  state.counters["items"] = static_cast<double>(items);
  state.counters["plots"] = static_cast<double>(scan->plots);
  state.counters["scan_ms"] = scan->scan_ms;
  state.counters["steps"] = static_cast<double>(steps) / static_cast<double>(state.iterations());
  state.counters["longest_step_ms"] = longest_step_ms;
}

void BM_WholeCensus(benchmark::State& state) {
  census_of_a_tab_of_many_lines(state, std::numeric_limits<double>::infinity());
}
BENCHMARK(BM_WholeCensus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CensusInSteps(benchmark::State& state) {
  census_of_a_tab_of_many_lines(state, perf::census_step_s);
}
BENCHMARK(BM_CensusInSteps)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
