// Confidence bands around a 10 million point series: a recalculation (what each tick of a band
// slider costs the UI thread), a band's creation, and what a downsampling pass spends drawing
// the band for a view, against the peer way of bounds over the full data with two pyramids of
// their own built afresh on every change.

#include <map>

#include <benchmark/benchmark.h>

#include "data/random_walk.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

namespace ds = data::downsample;

const BuiltPyramid& walk_pyramid(std::size_t points) {
  static std::map<std::size_t, BuiltPyramid> built;
  auto it = built.find(points);
  if (it == built.end()) {
    const auto walk = bench::random_walk(points);
    it = built.emplace(points, build_series_pyramid(walk.x, walk.y)).first;
  }
  return it->second;
}

struct BandedTab {
  explicit BandedTab(std::size_t points) {
    const auto& built = walk_pyramid(points);
    auto draw_data = std::make_shared<SeriesDrawData>();
    draw_data->set_pyramid(built.pyramid);
    draw_data->set_normal_series(built.normal_series);
    line = plot_record(*tab->plot_list()[0], "walk", draw_data, {});
    add_confidence_band(*tab, *line, {});
    band = confidence_bands_of(*line).back();
  }
  ~BandedTab() { tab->cleanup_downsample(); }

  gui::ScopedUiQueue queue;
  std::shared_ptr<PlotTab> tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
  std::shared_ptr<plot::PlotSeries> line;
  std::shared_ptr<plot::PlotSeries> band;
};

void BM_BandRecalculation(benchmark::State& state) {
  BandedTab banded(static_cast<std::size_t>(state.range(0)));
  double percentage = 10.0;
  for (auto _ : state)
    update_confidence_band_percentage(*banded.tab, *banded.band, percentage += 0.1);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BandCreation(benchmark::State& state) {
  BandedTab banded(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    add_confidence_band(*banded.tab, *banded.line, {});
    state.PauseTiming();
    delete_confidence_band(*confidence_bands_of(*banded.line).back());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One pass's work for the band over a view of a tenth of the series, 1500 pixels wide.
void BM_BandDrawnForAView(benchmark::State& state) {
  BandedTab banded(static_cast<std::size_t>(state.range(0)));
  const auto record = band_record(*banded.band)->downsample;
  const double span = static_cast<double>(state.range(0)) * 1e-3;  // the walk's step is 1 ms
  downsampling::PassSettings settings;
  settings.final = true;
  const downsampling::CancelToken cancel;
  for (auto _ : state) {
    auto drawn =
        downsampling::process_band(settings, *record, 0.45 * span, 0.55 * span, 1500, cancel);
    benchmark::DoNotOptimize(drawn);
  }
}

// The peer: both bounds over every sample and a pyramid of each, on every change.
void BM_PeerBoundsWithTwoPyramids(benchmark::State& state) {
  const auto& full = *walk_pyramid(static_cast<std::size_t>(state.range(0))).normal_series;
  std::vector<float> lower(full.size()), upper(full.size());
  float w = 0.1f;
  for (auto _ : state) {
    w += 0.01f;
    for (std::size_t i = 0; i < full.size(); ++i) {
      lower[i] = full.y()[i] - w;
      upper[i] = full.y()[i] + w;
    }
    auto low = ds::build_pyramid(full.x(), lower);
    auto high = ds::build_pyramid(full.x(), upper);
    benchmark::DoNotOptimize(low);
    benchmark::DoNotOptimize(high);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_BandRecalculation)->Arg(10'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BandCreation)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BandDrawnForAView)->Arg(10'000'000)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PeerBoundsWithTwoPyramids)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
