// Re-transforming a 10 million point series: every pyramid level derived from the untouched
// levels (what a slider tick costs on a worker), against rebuilding the pyramid from the
// transformed data; and one apply on a plot tab, with the share of it the UI thread carries.

#include <time.h>

#include <chrono>
#include <map>
#include <thread>

#include <benchmark/benchmark.h>

#include "data/random_walk.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

const TransformValues kValues{2.0, 1.0, 5.0, 0.5, 1.0, -1.0};

const BuiltPyramid& walk_pyramid(std::size_t points) {
  static std::map<std::size_t, BuiltPyramid> built;
  auto it = built.find(points);
  if (it == built.end()) {
    const auto walk = bench::random_walk(points);
    it = built.emplace(points, build_series_pyramid(walk.x, walk.y)).first;
  }
  return it->second;
}

void BM_RetransformPyramidLevels(benchmark::State& state) {
  const auto& built = walk_pyramid(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto pyramid = transforms::transform_pyramid(*built.pyramid, kValues, 0.0);
    benchmark::DoNotOptimize(pyramid);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RebuildPyramidFromTransformedData(benchmark::State& state) {
  const auto& built = walk_pyramid(static_cast<std::size_t>(state.range(0)));
  const auto transformed = transforms::transform_series(*built.normal_series, kValues, 0.0);
  for (auto _ : state) {
    auto pyramid = build_series_pyramid(transformed->x(), transformed->y());
    benchmark::DoNotOptimize(pyramid);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One apply on a tab until the series holds its new levels. "ui_apply_ms" is the CPU time
// the apply call takes on the UI thread, "ui_result_ms" the CPU time the UI thread spends
// taking the worker's result in (new snapshots, the series' drawing for the view).
void BM_ApplyOnPlotTab(benchmark::State& state) {
  gui::ScopedUiQueue queue;
  const auto& built = walk_pyramid(static_cast<std::size_t>(state.range(0)));
  auto tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_pyramid(built.pyramid);
  draw_data->set_normal_series(built.normal_series);
  draw_data->set_original_untransformed(built.normal_series);
  auto line = plot_record(*tab->plot_list()[0], "walk", draw_data, {});
  auto& manager = tab->transform_manager();
  const auto thread_seconds = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double apply_seconds = 0.0;
  double result_seconds = 0.0;
  double factor = 1.0;
  for (auto _ : state) {
    TransformValues values = kValues;
    values.y_mult = factor += 0.5;
    double t = thread_seconds();
    manager.apply_transform_values(*line, values);
    apply_seconds += thread_seconds() - t;
    while (manager.busy()) {
      t = thread_seconds();
      queue.queue().run_pending();
      result_seconds += thread_seconds() - t;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const auto per_iteration = [&](double seconds) {
    return benchmark::Counter(seconds * 1e3 / static_cast<double>(state.iterations()));
  };
  state.counters["ui_apply_ms"] = per_iteration(apply_seconds);
  state.counters["ui_result_ms"] = per_iteration(result_seconds);
  tab->cleanup_downsample();
}

BENCHMARK(BM_RetransformPyramidLevels)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RebuildPyramidFromTransformedData)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ApplyOnPlotTab)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
