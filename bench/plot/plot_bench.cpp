// Costs of the headless plot engine per frame: laying out a tab of plot cells (ticks, labels,
// legend, tags) and turning series into pixel geometry.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "plot/item_geometry.hpp"
#include "plot/plot_frame.hpp"
#include "plot/plot_state.hpp"
#include "plot/subplots.hpp"

namespace trazzo::plot {
namespace {

const FixedAdvanceMeasurer kFont(7.0, 16.0);

PlotState time_cell(int i) {
  PlotState p;
  p.label = "Cell " + std::to_string(i);
  p.axis(AxisSlot::X1).scale = AxisScale::Time;
  p.axis(AxisSlot::X1).set_range(1700000000.0, 1700000000.0 + 3600.0 * (i + 1));
  p.axis(AxisSlot::Y1).set_range(-1.5, 1.5 + i);
  p.axis(AxisSlot::Y2).enabled = true;
  p.axis(AxisSlot::Y2).opposite = true;
  p.axis(AxisSlot::Y2).set_range(0, 1000);
  return p;
}

// Layout and decorations of a 5 x 3 grid at 1560 x 1000 pixels, eight legend entries each.
void BM_LayoutFifteenCells(benchmark::State& state) {
  std::vector<PlotState> cells;
  for (int i = 0; i < 15; ++i) cells.push_back(time_cell(i));
  const SubplotGrid grid(5, 3);
  const Rect area{0, 0, 1560, 1000};
  std::vector<LegendEntry> legend;
  for (int i = 0; i < 8; ++i)
    legend.push_back({"Series " + std::to_string(i), {200, 100, 50, 255}, true});
  for (auto _ : state) {
    std::size_t prims = 0;
    for (int i = 0; i < 15; ++i) {
      const Rect frame = grid.cell_rect(area, cell_position(i, 5, 3, true));
      const Rect plot_area{frame.x0 + 60, frame.y0 + 20, frame.x1 - 60, frame.y1 - 50};
      const PlotSetup setup = cells[static_cast<std::size_t>(i)].setup(frame, plot_area, true);
      const PlotLayout layout = layout_plot(setup, kFont);
      const PlotDecorations d = draw_decorations(setup, layout, legend, kFont);
      prims += d.under_items.items().size() + d.over_items.items().size() + d.on_top.items().size();
    }
    benchmark::DoNotOptimize(prims);
  }
}
BENCHMARK(BM_LayoutFifteenCells)->Unit(benchmark::kMicrosecond);

// The same grid when nothing changed since the last frame: every cell comes from its cache.
void BM_CachedFifteenCells(benchmark::State& state) {
  std::vector<PlotState> cells;
  for (int i = 0; i < 15; ++i) cells.push_back(time_cell(i));
  std::vector<CellFrameCache> caches(15);
  const SubplotGrid grid(5, 3);
  const Rect area{0, 0, 1560, 1000};
  std::vector<LegendEntry> legend;
  for (int i = 0; i < 8; ++i)
    legend.push_back({"Series " + std::to_string(i), {200, 100, 50, 255}, true});
  for (auto _ : state) {
    std::size_t prims = 0;
    for (int i = 0; i < 15; ++i) {
      const Rect frame = grid.cell_rect(area, cell_position(i, 5, 3, true));
      const Rect plot_area{frame.x0 + 60, frame.y0 + 20, frame.x1 - 60, frame.y1 - 50};
      const PlotSetup setup = cells[static_cast<std::size_t>(i)].setup(frame, plot_area, true);
      prims += caches[static_cast<std::size_t>(i)]
                   .get(setup, legend, kFont, 1)
                   .decorations.on_top.items()
                   .size();
    }
    benchmark::DoNotOptimize(prims);
  }
}
BENCHMARK(BM_CachedFifteenCells)->Unit(benchmark::kMicrosecond);

void BM_DefaultLocator(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(locator_default(-3.7, 12.9, 520, false, kFont));
}
BENCHMARK(BM_DefaultLocator)->Unit(benchmark::kMicrosecond);

void BM_TimeLocator(benchmark::State& state) {
  const TimeFmt tf(true, true, false);
  for (auto _ : state)
    benchmark::DoNotOptimize(locator_time(1700000000.0, 1700086400.0, 520, kFont, tf));
}
BENCHMARK(BM_TimeLocator)->Unit(benchmark::kMicrosecond);

// A series of n points mapped to pixel runs, all of it visible or a 1% window of it.
void BM_LineRuns(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const bool zoomed = state.range(1) != 0;
  std::vector<double> xs(n), ys(n);
  for (std::size_t i = 0; i < n; ++i) {
    xs[i] = static_cast<double>(i);
    ys[i] = std::sin(static_cast<double>(i) * 0.001);
  }
  const double span = zoomed ? n / 100.0 : static_cast<double>(n);
  const AxisMapping x{n / 2.0, n / 2.0 + span, AxisScale::Linear, 0, 520};
  const AxisMapping y{-1, 1, AxisScale::Linear, 300, 0};
  for (auto _ : state) benchmark::DoNotOptimize(line_runs(x, y, xs, ys));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_LineRuns)
    ->Args({1040, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace trazzo::plot
BENCHMARK_MAIN();
