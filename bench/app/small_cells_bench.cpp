// Whether baking pays for cells of few points: the main window's tab split into C cells, each
// holding S lines of P points (a wave over the whole height), drawn either live (raster at rest
// switched off) or baked, on the program's own frame loop. Once every cell is at rest (all
// frozen when baked), the pointer moves over the sidebar for F frames, each drawing the whole
// window, as hovering does; the bench times them. Run under xvfb-run, one mode a process:
//
//   small_cells_bench C S P MODE [F]      MODE: live, gl (baked through OpenGL) or memory
//                                          (baked on the CPU)
//
// Prints "small_cells <C>x<S>x<P> <mode> settle_s <t> frame_ms <median> frame_p90_ms <t>
// ui_cpu_ms_per_frame <t> rest_mb <m> frozen <k> of <n>": the seconds from the last series
// added to rest, the median and 90th percentile of the frames' wall time, the UI thread's CPU
// time per frame, the resident memory at rest, and the cells frozen of those the tab shows.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/downsample/pyramid.hpp"
#include "main_window_session.hpp"
#include "perf/perf_hud.hpp"
#include "platform/thread.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/raster/cpu_canvas.hpp"
#include "plotting/raster/line_raster.hpp"
#include "support/peak_memory.hpp"
#include "support/plotted_series.hpp"

namespace {

using namespace trazzo;
using bench::Session;

plotting::SeriesDrawDataPtr wave(std::size_t n, double phase) {
  std::vector<double> x(n);
  std::vector<float> y(n);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = 100.0 * static_cast<double>(i) / static_cast<double>(n);
    y[i] = static_cast<float>(std::sin(x[i] * 0.7 + phase) + 0.1 * std::sin(x[i] * 13.0));
  }
  auto data = std::make_shared<plotting::SeriesDrawData>();
  data->set_normal_series(data::downsample::make_xy(x, y));
  data->set_pyramid(
      std::make_shared<const plotting::Pyramid>(data::downsample::build_pyramid(x, y)));
  return data;
}

double at_percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: small_cells_bench CELLS SERIES POINTS live|gl|memory [FRAMES]\n");
    return 2;
  }
  const int cells = std::stoi(argv[1]);
  const std::size_t series = std::stoull(argv[2]);
  const std::size_t points = std::stoull(argv[3]);
  const std::string mode = argv[4];
  const int frames = argc == 6 ? std::stoi(argv[5]) : 200;
  if (mode != "live" && mode != "gl" && mode != "memory") {
    std::fprintf(stderr, "small_cells_bench: MODE is live, gl or memory\n");
    return 2;
  }
  try {
    Session session("small_cells_bench");
    core::preferences().set("perf_overlay", false);
    perf::refresh_visibility();
    auto& raster = plotting::raster::LineRaster::instance();
    core::preferences().set("raster_at_rest", mode != "live");
    plotting::raster::bake_in_memory(mode == "memory");
    const auto grid = session.grid();
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cells))));
    grid->change_subplot_count((cells + columns - 1) / columns, columns);
    session.passes(5);
    const auto plots = grid->plot_list();
    for (int c = 0; c < cells && c < static_cast<int>(plots.size()); ++c) {
      for (std::size_t s = 0; s < series; ++s) {
        plotting::plot_record(*plots[static_cast<std::size_t>(c)], plotting::named_series("wave"),
                              wave(points, static_cast<double>(s) * 0.9 + c));
      }
      plotting::notify_content_changed(*plots[static_cast<std::size_t>(c)]);
    }
    const ImVec2 aside(40, 300);  // over the sidebar, clear of every cell
    session.move(aside);
    const auto added = Session::Clock::now();
    // Of the cells the tab shows.
    const auto count = [&](const auto& counted) {
      int k = 0;
      for (const auto& p : grid->plot_list()) k += p->state().visible && counted(*p) ? 1 : 0;
      return k;
    };
    const auto frozen = [&] { return count([&](const auto& p) { return raster.is_frozen(p); }); };
    const auto shown = [&] { return count([](const auto&) { return true; }); };
    session.passes_until(
        [&] {
          return grid->downsampling_at_rest() && !raster.bake_in_progress() &&
                 (mode == "live" || frozen() == shown());
        },
        120, "the cells to rest");
    const double settle_s = std::chrono::duration<double>(Session::Clock::now() - added).count();
    session.rest(2.0);
    const double rest_mb = test::status_mb("VmRSS");

    std::vector<double> wall_ms;
    const double cpu_start = platform::thread_cpu_seconds();
    for (int i = 0; i < frames; ++i) {
      const auto start = Session::Clock::now();
      session.move({aside.x, aside.y + static_cast<float>(i % 2)});
      wall_ms.push_back(
          std::chrono::duration<double, std::milli>(Session::Clock::now() - start).count() / 3.0);
    }
    const double cpu_ms = (platform::thread_cpu_seconds() - cpu_start) * 1e3 / (3.0 * frames);
    std::printf(
        "small_cells %dx%zux%zu %s settle_s %.3f frame_ms %.2f frame_p90_ms %.2f "
        "ui_cpu_ms_per_frame %.2f rest_mb %.1f frozen %d of %d\n",
        cells, series, points, mode.c_str(), settle_s, at_percentile(wall_ms, 0.5),
        at_percentile(wall_ms, 0.9), cpu_ms, rest_mb, frozen(), shown());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "small_cells_bench: %s\n", e.what());
    return 1;
  }
}
