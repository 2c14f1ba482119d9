// Frame time of a plot tab of 3 x 2 cells following 6 live series, each fed at 50 frames per
// second and holding a ten-minute window (30000 samples): the new tables reach the plots at
// the live updater's default 5 refreshes per second through the live refresh (pyramids
// rebuilt, following views glided between refreshes, a settled downsampling pass per
// refresh). One iteration is one frame of the real window (Xvfb, Mesa llvmpipe); the
// refreshes fall on the frames where 0.2 s of wall time have passed. Beside it the same grid
// with no data arriving, and the cost of one refresh on its own, on the calling thread.
//
// Needs a display: xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/plotting_live_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "files/file_store.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "support/plotted_series.hpp"

namespace trazzo::plotting {

class LiveScene;
LiveScene* the_scene = nullptr;

namespace {

constexpr int kSeries = 6;
constexpr double kRate = 50.0;      // frames per second of each stream
constexpr double kWindowS = 600.0;  // ten minutes kept
constexpr double kRefreshS = 0.2;   // 5 refreshes per second

}  // namespace

class LiveScene {
 public:
  LiveScene() : context_(gui::ViewportOptions{"live bench", 1800, 1000, 400, true}) {
    auto window = context_.viewport().root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto bar = window->add<gui::TabBar>("##book");
    widget_ = add_subplot(*bar, "Plot 1", std::nullopt, std::nullopt);
    widget_->change_subplot_count(3, 2);
    core::app().services<live::LiveLinesServices>().plot_tabs = [this] {
      return std::vector{widget_};
    };
    // Stream s feeds the file whose record has the uid s + 1.
    for (int s = 0; s < kSeries; ++s) {
      auto model = std::make_shared<files::FileModel>();
      model->live_stream = true;
      files::file_store().put(file_of(s), model);
      auto draw_data = std::make_shared<SeriesDrawData>();
      const auto df = table(s, samples_);
      const auto built = live::build_line_data(*df, "V", {}, 0.0);
      draw_data->set_normal_series(built->display);
      draw_data->set_pyramid(built->display_pyramid);
      const std::string name = column_ + std::to_string(s);
      plot_named_record(*widget_->plot_list()[s], name, name, draw_data, {}, file_of(s), column_);
    }
    frame();
    const double last = (samples_ - 1) / kRate;
    for (const auto& cell : widget_->plot_list())
      cell->axis(plot::AxisSlot::X1).set_range(last - 30.0, last);
    widget_->force_downsample();
    for (int i = 0; i < 5; ++i) frame();
    start_ = std::chrono::steady_clock::now();
    next_refresh_ = kRefreshS;
  }
  ~LiveScene() {
    live::glide::stop_all();
    core::app().services<live::LiveLinesServices>() = {};
    for (int s = 0; s < kSeries; ++s) files::file_store().erase(file_of(s));
  }

  static document::Id file_of(int stream) { return static_cast<document::Id>(stream) + 1; }

  // The stream's ten-minute window after `count` frames: a slow sine per stream.
  data::DatasetPtr table(int stream, std::size_t count) const {
    const std::size_t first = count > static_cast<std::size_t>(kWindowS * kRate)
                                  ? count - static_cast<std::size_t>(kWindowS * kRate)
                                  : 0;
    std::vector<double> t, v;
    for (std::size_t i = first; i < count; ++i) {
      t.push_back(static_cast<double>(i) / kRate);
      v.push_back(std::sin(static_cast<double>(i) * 0.01 * (stream + 1)) * 100.0);
    }
    return std::make_shared<const data::Dataset>(
        std::vector<data::Field>{{"V", std::make_shared<data::Column>(std::move(v))},
                                 {"__index__", std::make_shared<data::Column>(std::move(t))}});
  }

  live::LiveTableMap tables() const {
    live::LiveTableMap out;
    for (int s = 0; s < kSeries; ++s) out[file_of(s)] = table(s, samples_);
    return out;
  }

  // Refreshes the plots when 0.2 s of wall time have passed; true when it did.
  bool maybe_refresh() {
    const double now =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (now < next_refresh_) return false;
    next_refresh_ += kRefreshS;
    samples_ += static_cast<std::size_t>(kRate * kRefreshS);
    live::refresh_live_plots(tables(), false);
    ++refreshes_;
    return true;
  }
  void refresh_now() {
    samples_ += static_cast<std::size_t>(kRate * kRefreshS);
    live::refresh_live_plots(tables(), false);
  }

  void frame() {
    gui::Viewport& viewport = context_.viewport();
    viewport.wait_events(0.0);
    context_.queue().run_pending();
    viewport.render_frame();
    context_.queue().run_pending();
  }

  int refreshes() const { return refreshes_; }
  bool gliding() const { return live::glide::active(*widget_); }

 private:
  gui::Context context_;
  std::shared_ptr<PlotTab> widget_;
  const std::string column_ = "V";
  std::size_t samples_ = static_cast<std::size_t>(kWindowS * kRate);
  std::chrono::steady_clock::time_point start_;
  double next_refresh_ = 0.0;
  int refreshes_ = 0;
};

namespace {

// One window for every benchmark of this program, made and destroyed by main.
LiveScene& shared_scene() { return *the_scene; }

void BM_FollowingGridFrame(benchmark::State& state) {
  LiveScene& scene = shared_scene();
  for (auto _ : state) {
    scene.maybe_refresh();
    scene.frame();
  }
  state.counters["refreshes_per_s"] =
      benchmark::Counter(scene.refreshes(), benchmark::Counter::kIsRate);
  state.counters["gliding"] = scene.gliding() ? 1 : 0;
}

// The same grid with the same data, no data arriving: what following adds to a frame.
void BM_StillGridFrame(benchmark::State& state) {
  LiveScene& scene = shared_scene();
  live::glide::stop_all();
  for (auto _ : state) scene.frame();
}

void BM_OneRefreshOfSixSeries(benchmark::State& state) {
  LiveScene& scene = shared_scene();
  for (auto _ : state) scene.refresh_now();
}

BENCHMARK(BM_FollowingGridFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);
BENCHMARK(BM_StillGridFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(600);
BENCHMARK(BM_OneRefreshOfSixSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(30);

}  // namespace
}  // namespace trazzo::plotting

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  {
    trazzo::plotting::LiveScene scene;
    trazzo::plotting::the_scene = &scene;
    benchmark::RunSpecifiedBenchmarks();
    trazzo::plotting::the_scene = nullptr;
  }
  benchmark::Shutdown();
  return 0;
}
