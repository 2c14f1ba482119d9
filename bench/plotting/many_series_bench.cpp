// Drops of many series in the real window (Xvfb, Mesa llvmpipe), through the program's drop,
// downsampling and raster at rest, one pass of the program's frame loop at a time (a frame
// is drawn when input or a wake asks for one):
// - ManySeries: 200 channels of 100 000 rows dropped on one cell; then a pan of 60 steps.
// - BigGrid: 8 channels of N rows dropped on each of the 15 cells of a 5 x 3 grid, one cell
//   after the other; then a pan of the linked cells. The cells show the same 8 channels, whose
//   pyramids the drops build once and share.
// - DistinctChannelsGrid: the same with 8 channels of their own on each cell (120 in all), so
//   that every drop builds its pyramids.
// Counters: drop_to_final_s (the drop until the last frame that changed what the cells show),
// pan_fps, settle_s (the last pan step until the last change), and longest_step_ms: the
// longest single UI-thread step (one UI-queue entry, or one frame's drawing and per-frame
// work), the figure the performance monitor reports as its longest step, with its name;
// steps_over_16ms: how many steps took longer than a frame at 60 Hz; rest_frame_ms: the median
// frame once everything has settled, what drawing the cells costs by itself.
//
// Run: xvfb-run -a -s "-screen 0 1920x1080x24" build/release/bin/plotting_many_series_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/preferences.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

using SteadyClock = std::chrono::steady_clock;

double seconds_since(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// Channels over one time axis of 1 kHz samples: noisy waves, each its own.
class Channels final : public SeriesFileData {
 public:
  Channels(std::size_t channels, std::size_t rows) {
    std::vector<double> x(rows);
    for (std::size_t i = 0; i < rows; ++i) x[i] = static_cast<double>(i) * 1e-3;
    time_ = std::make_shared<data::Column>(std::move(x));
    std::uint64_t state = 7;
    for (std::size_t c = 0; c < channels; ++c) {
      std::vector<float> y(rows);
      for (std::size_t i = 0; i < rows; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const double noise = static_cast<double>(state >> 40) / static_cast<double>(1 << 24) - 0.5;
        y[i] =
            static_cast<float>(std::sin(static_cast<double>(i) * 1e-3 * (1 + c % 7)) * 10 + noise);
      }
      names_.push_back(std::string("C").append(std::to_string(c + 1)));
      columns_[names_.back()] = std::make_shared<data::Column>(std::move(y));
    }
  }
  data::ColumnPtr time_seconds() const override { return time_; }
  data::ColumnPtr column(const std::string& name) const override { return columns_.at(name); }
  void load_columns(const std::vector<std::string>&) const override {}
  bool in_memory(const std::string&) const override { return true; }
  data::DatasetPtr table() const override { return nullptr; }
  const std::vector<std::string>& names() const { return names_; }

 private:
  data::ColumnPtr time_;
  std::map<std::string, data::ColumnPtr> columns_;
  std::vector<std::string> names_;
};

class Scene {
 public:
  Scene(int rows, int cols)
      : context_(gui::ViewportOptions{"many series bench", 1800, 1000, 400, true}) {
    core::preferences().set("raster_at_rest", true);
    context_.viewport().wait_for_input = true;  // as the program draws
    auto window = context_.viewport().root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto bar = window->add<gui::TabBar>("##book");
    widget_ = add_subplot(*bar, "Plot 1", std::nullopt, std::nullopt);
    widget_->change_subplot_count(rows, cols);
    // Every UI-queue entry is one step of the UI thread.
    context_.queue().set_observer(
        {{}, {}, [this](const std::string& name, gui::UiQueue::Clock::duration took) {
           note_step(name, std::chrono::duration<double, std::milli>(took).count());
         }});
    for (int i = 0; i < 3; ++i) frame();
  }

  PlotTab& widget() { return *widget_; }

  // One pass of the program's frame loop: input, the UI queue, a frame when something asked
  // for one, then the rest of the frame period waiting on the queue.
  void frame() {
    gui::Viewport& viewport = context_.viewport();
    const std::uint64_t before = viewport.metrics().frame;
    context_.loop().pass();
    const gui::FrameMetrics m = viewport.metrics();
    if (m.frame == before) return;
    // Where a slow frame went: building it (items, plot layout) or the renderer (drawing,
    // which a software renderer finishes while presenting).
    const double took = (m.events_s + m.rendering_s + m.presenting_s) * 1000;
    note_step(m.presenting_s * 1000 > took / 2 ? "frame (renderer)" : "frame (building)", took);
  }

  // Drops `names` of `file` on cell `index` and returns once the drop has committed.
  void drop(const std::shared_ptr<Channels>& file, const std::vector<std::string>& names,
            std::size_t index) {
    std::vector<SeriesSource> sources;
    for (const auto& name : names) {
      SeriesSource s;
      s.label = s.column_name = name;
      s.file_label = "channels.parquet";
      s.file = file;
      sources.push_back(std::move(s));
    }
    bool done = false;
    CellDropOptions options;
    options.record_undo = false;
    options.on_done = [&](const SeriesItems&) { done = true; };
    drop_series_on_cell(*widget_, *widget_->plot_list()[index], std::move(sources),
                        std::move(options));
    while (!done) frame();
  }

  // Frames until nothing the cells show has changed for `quiet` seconds; returns the time of
  // the last change.
  SteadyClock::time_point until_settled(double quiet = 2.0, double limit = 60.0) {
    const auto start = SteadyClock::now();
    auto last_change = start;
    auto shown = picture();
    while (seconds_since(start) < limit && seconds_since(last_change) < quiet) {
      frame();
      auto now = picture();
      if (now != shown || baking()) {
        shown = std::move(now);
        last_change = SteadyClock::now();
      }
    }
    return last_change;
  }

  // One step of a pan of every shown cell, as the user's drag reports it: about `step` along
  // X, in whole pixels as the mouse moves.
  void pan_step(double step) {
    for (const auto& cell : widget_->shown_cells()) {
      auto& x = cell->axis(plot::AxisSlot::X1);
      const double span = x.max() - x.min();
      const double width = cell->layout() ? cell->layout()->plot_area.width() : 0.0;
      const double by = width > 0 ? std::round(step / span * width) * span / width : step;
      x.set_range(x.min() + by, x.max() + by);
      plot::ChangedAxes changed;
      changed.set(static_cast<std::size_t>(plot::AxisSlot::X1));
      cell->report_user_change(changed);
    }
    gui::ui::wake();  // as the drag's input does
  }

  // The median time of `frames` frames drawn with nothing changed: what one frame of the cells
  // costs at rest.
  double rest_frame_ms(int frames = 60) {
    std::vector<double> took;
    gui::Viewport& viewport = context_.viewport();
    for (int i = 0; i < frames; ++i) {
      const std::uint64_t before = viewport.metrics().frame;
      gui::ui::wake();
      frame();
      const gui::FrameMetrics m = viewport.metrics();
      if (m.frame != before) took.push_back((m.events_s + m.rendering_s + m.presenting_s) * 1000);
    }
    if (took.empty()) return 0;
    std::nth_element(took.begin(), took.begin() + took.size() / 2, took.end());
    return took[took.size() / 2];
  }

  void reset_steps() {
    longest_ms_ = 0;
    longest_name_.clear();
    over_16ms_.clear();
  }
  // Steps over 16 ms by name.
  std::string slow_steps() const {
    std::string out;
    for (const auto& [name, n] : over_16ms_) out += name + " x" + std::to_string(n) + " ";
    return out.empty() ? "none" : out;
  }
  int steps_over_16ms() const {
    int n = 0;
    for (const auto& [name, count] : over_16ms_) n += count;
    return n;
  }
  double longest_ms() const { return longest_ms_; }
  const std::string& longest_name() const { return longest_name_; }
  int frozen_cells() const {
    int n = 0;
    for (const auto& cell : widget_->shown_cells())
      n += raster::LineRaster::instance().is_frozen(*cell) ? 1 : 0;
    return n;
  }

 private:
  void note_step(const std::string& name, double ms) {
    if (ms > longest_ms_) {
      longest_ms_ = ms;
      longest_name_ = name;
    }
    if (ms > 16) ++over_16ms_[name];
  }

  // Whether a bake is drawing or converting: a change to come.
  bool baking() const {
    const auto& raster = raster::LineRaster::instance();
    if (raster.bake_in_progress()) return true;
    for (const auto& cell : widget_->shown_cells()) {
      if (raster.converting(*cell)) return true;
    }
    return false;
  }

  // What the cells show: per cell whether it is frozen and the data of each line.
  std::vector<const void*> picture() const {
    std::vector<const void*> out;
    const auto& raster = raster::LineRaster::instance();
    for (const auto& cell : widget_->shown_cells()) {
      out.push_back(raster.is_frozen(*cell) ? cell.get() : nullptr);
      for (const auto& line : plot_lines(*cell)) out.push_back(line->data().get());
    }
    return out;
  }

  gui::Context context_;
  std::shared_ptr<PlotTab> widget_;
  double longest_ms_ = 0;
  std::string longest_name_;
  std::map<std::string, int> over_16ms_;
};

// The drop, a pan of `pan_steps` frames, and the settling after it.
void measure(benchmark::State& state, Scene& scene, const std::function<void()>& drop,
             double pan_step_width) {
  scene.reset_steps();
  const auto start = SteadyClock::now();
  drop();
  const double drop_to_final = std::chrono::duration<double>(scene.until_settled() - start).count();
  const double drop_step_ms = scene.longest_ms();
  const int drop_slow_steps = scene.steps_over_16ms();
  const std::string drop_step = scene.longest_name() + " (over 16 ms: " + scene.slow_steps() + ")";

  scene.reset_steps();
  constexpr int pan_steps = 60;
  const auto pan_start = SteadyClock::now();
  for (int i = 0; i < pan_steps; ++i) {
    scene.pan_step(pan_step_width);
    scene.frame();
  }
  const double pan_fps = pan_steps / seconds_since(pan_start);
  const auto released = SteadyClock::now();
  const double settle = std::chrono::duration<double>(scene.until_settled() - released).count();

  const double rest_frame = scene.rest_frame_ms();

  state.counters["drop_to_final_s"] = drop_to_final;
  state.counters["rest_frame_ms"] = rest_frame;
  state.counters["pan_fps"] = pan_fps;
  state.counters["settle_s"] = std::max(settle, 0.0);
  state.counters["drop_longest_step_ms"] = drop_step_ms;
  state.counters["pan_longest_step_ms"] = scene.longest_ms();
  state.counters["drop_steps_over_16ms"] = drop_slow_steps;
  state.counters["pan_steps_over_16ms"] = scene.steps_over_16ms();
  state.counters["frozen_cells"] = scene.frozen_cells();
  std::cerr << "longest step while dropping: " << drop_step
            << ", while panning and settling: " << scene.longest_name()
            << " (over 16 ms: " << scene.slow_steps() << ")\n";
}

void BM_ManySeries(benchmark::State& state) {
  const auto channels = static_cast<std::size_t>(state.range(0));
  const auto file = std::make_shared<Channels>(channels, static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    Scene scene(1, 1);
    measure(
        state, scene, [&] { scene.drop(file, file->names(), 0); }, 0.5);
  }
}
BENCHMARK(BM_ManySeries)
    ->Args({200, 100'000})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// 8 channels on each of the 15 cells of a 5 x 3 grid, `distinct`: each cell its own.
void run_grid(benchmark::State& state, bool distinct) {
  constexpr std::size_t cells = 15, per_cell = 8;
  const auto file = std::make_shared<Channels>(distinct ? cells * per_cell : per_cell,
                                               static_cast<std::size_t>(state.range(0)));
  const auto names_of = [&](std::size_t cell) {
    const auto& all = file->names();
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(distinct ? cell * per_cell : 0);
    return std::vector<std::string>(first, first + per_cell);
  };
  for (auto _ : state) {
    Scene scene(5, 3);
    measure(
        state, scene,
        [&] {
          for (std::size_t cell = 0; cell < cells; ++cell) scene.drop(file, names_of(cell), cell);
        },
        5.0);
  }
}

void BM_BigGrid(benchmark::State& state) { run_grid(state, false); }
BENCHMARK(BM_BigGrid)->Arg(2'000'000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_DistinctChannelsGrid(benchmark::State& state) { run_grid(state, true); }
BENCHMARK(BM_DistinctChannelsGrid)
    ->Arg(2'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace
}  // namespace trazzo::plotting

BENCHMARK_MAIN();
