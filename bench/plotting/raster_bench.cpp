// Frame time of a full plot tab, 15 cells x 4 series of 2 million points (the four series
// of one file share its time axis), while panning and at rest: drawn through the tab's
// downsampling and raster at rest, beside the same scene drawn from the full data with the
// raster at rest off, and the grid without series. One iteration is one frame of the real
// window (Xvfb, Mesa llvmpipe): window events, the UI queue, the frame, then the work the
// frame queued.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/preferences.hpp"
#include "data/downsample/pyramid.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {
namespace {

constexpr std::size_t kPoints = 2'000'000;
constexpr int kSeries = 4;

struct FileData {
  std::vector<double> x;
  std::vector<std::vector<float>> y;
};

const FileData& file_data() {
  static const FileData data = [] {
    FileData d;
    d.x.resize(kPoints);
    for (std::size_t i = 0; i < kPoints; ++i)
      d.x[i] = static_cast<double>(i) * 1e-3;  // 2000 s at 1 kHz
    std::uint64_t state = 99;
    for (int s = 0; s < kSeries; ++s) {
      std::vector<float> y(kPoints);
      double walk = 0.0;
      for (std::size_t i = 0; i < kPoints; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        walk += (static_cast<double>(state >> 40) / static_cast<double>(1 << 24) - 0.5) * 0.1;
        y[i] = static_cast<float>(std::sin(d.x[i] * 0.01 * (s + 1)) * 10 + walk);
      }
      d.y.push_back(std::move(y));
    }
    return d;
  }();
  return data;
}

class Scene {
 public:
  // `series` false: the grid alone, the cost of everything but the series.
  explicit Scene(bool downsampled, bool series = true)
      : context_(gui::ViewportOptions{"raster bench", 1800, 1000, 400, true}) {
    core::preferences().set("raster_at_rest", downsampled);
    auto window = context_.viewport().root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto bar = window->add<gui::TabBar>("##book");
    widget_ = add_subplot(*bar, "Plot 1", std::nullopt, std::nullopt);
    widget_->change_subplot_count(5, 3);
    const FileData& data = file_data();
    std::vector<SeriesDrawDataPtr> shared;
    std::vector<raster::SeriesDataPtr> full;
    for (int s = 0; s < kSeries; ++s) {
      auto draw_data = std::make_shared<SeriesDrawData>();
      draw_data->set_normal_series(data::downsample::make_xy(data.x, data.y[s]));
      if (downsampled) {
        draw_data->set_pyramid(
            std::make_shared<const Pyramid>(data::downsample::build_pyramid(data.x, data.y[s])));
      }
      shared.push_back(draw_data);
      full.push_back(std::make_shared<const plot::SeriesData>(
          plot::SeriesData{data.x, std::vector<double>(data.y[s].begin(), data.y[s].end()), {}}));
    }
    for (const auto& cell : widget_->plot_list()) {
      for (int s = 0; s < kSeries && series; ++s) {
        if (downsampled) {
          auto draw_data = std::make_shared<SeriesDrawData>();
          draw_data->set_normal_series(shared[s]->normal_series());
          draw_data->set_pyramid(shared[s]->pyramid());
          const std::string name = "series " + std::to_string(s);
          plot_named_record(*cell, name, name, draw_data);
        } else {
          cell->add<plot::PlotLine>("series " + std::to_string(s))->set_data(full[s]);
        }
      }
    }
    frame();
    if (downsampled) widget_->force_downsample();
    settle(downsampled && series);
  }

  void frame() {
    gui::Viewport& viewport = context_.viewport();
    viewport.wait_events(0.0);
    context_.queue().run_pending();
    viewport.render_frame();
    context_.queue().run_pending();
  }

  // Frames until every cell is frozen; with the raster at rest off, until the series are on
  // the GPU (the first frames upload them).
  void settle(bool wait_for_freeze) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int frames = 1; std::chrono::steady_clock::now() < end; ++frames) {
      frame();
      if (!wait_for_freeze && frames >= 5) return;
      bool all = true;
      for (const auto& cell : widget_->plot_list())
        all = all && raster::LineRaster::instance().is_frozen(*cell);
      if (wait_for_freeze && all) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  double frozen_cells() const {
    double n = 0;
    for (const auto& cell : widget_->plot_list())
      n += raster::LineRaster::instance().is_frozen(*cell) ? 1 : 0;
    return n;
  }

  // One step of a pan, as the user's drag reports it: every (linked) cell moves.
  void pan_step() {
    offset_ += 5.0;
    for (const auto& cell : widget_->plot_list()) {
      cell->axis(plot::AxisSlot::X1).set_range(offset_, offset_ + 1000.0);
      plot::ChangedAxes changed;
      changed.set(static_cast<std::size_t>(plot::AxisSlot::X1));
      cell->report_user_change(changed);
    }
  }

 private:
  gui::Context context_;
  std::shared_ptr<PlotTab> widget_;
  double offset_ = 100.0;
};

void run(benchmark::State& state, bool downsampled, bool panning, bool series = true) {
  Scene scene(downsampled, series);
  for (auto _ : state) {
    if (panning) scene.pan_step();
    scene.frame();
  }
  state.counters["points"] = series ? static_cast<double>(15 * kSeries * kPoints) : 0.0;
  state.counters["frozen_cells"] = scene.frozen_cells();
}

void BM_DownsampledPanning(benchmark::State& state) { run(state, true, true); }
void BM_DownsampledAtRest(benchmark::State& state) { run(state, true, false); }
void BM_FullDataPanning(benchmark::State& state) { run(state, false, true); }
void BM_FullDataAtRest(benchmark::State& state) { run(state, false, false); }
void BM_EmptyGridPanning(benchmark::State& state) { run(state, false, true, false); }

BENCHMARK(BM_DownsampledPanning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_DownsampledAtRest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);
BENCHMARK(BM_FullDataPanning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_FullDataAtRest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);
BENCHMARK(BM_EmptyGridPanning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(60);

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
