// What moving the pointer over a plot costs while its bake runs: the main window loads a
// generated Parquet file of C channels of N points of noise, every series row of it is dragged
// onto the plot of the first tab, and once the plot is at rest (baked), six wheel steps over it,
// in and out in turn, each start a new bake. With `still`, the pointer stays where it is until
// the plot is baked again; with `hover`, it moves by a few pixels over the plot every 0.25 s
// meanwhile. Run under xvfb-run (the software renderer), one case a process:
//
//   hover_bake_bench C N still|hover
//
// The file is written once into the system's temporary folder and reused (delete the folder
// trazzo_hover_bake_bench_data when done). Prints, as its last line, "case <C>x<N> <mode>
// bake_mean_s <t> bake_max_s <t> moves <m> frames <f> gap_median_ms <t> gap_max_ms <t>
// baking_moves <m> baking_gap_median_ms <t> baking_gap_max_ms <t> load <l>": the mean and the
// longest time from a wheel step to the plot baked again, the pointer moves made meanwhile, the
// frames drawn, the median and the longest time from a move to the end of the first frame drawn
// after it (of all moves, and of the moves made while a bake ran: the first moves after a wheel
// step come before its bake, while the plot's new view is drawn live), and the one-minute load
// average at the end.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/parquet/writer.hpp"
#include "main_window_session.hpp"
#include "perf/perf_hud.hpp"
#include "plotting/raster/line_raster.hpp"

namespace {

using namespace trazzo;
using bench::Session;

std::filesystem::path data_file(std::size_t channels, std::size_t n) {
  const auto folder = bench::bench_folder("hover_bake_bench_data");
  const auto path = folder / fmt::format("noise_{}x{}.parquet", channels, n);
  if (std::filesystem::exists(path)) return path;
  formats::parquet::Table table;
  table.num_rows = static_cast<std::int64_t>(n);
  std::vector<double> time(n);
  for (std::size_t i = 0; i < n; ++i) time[i] = static_cast<double>(i) * 1e-3;
  table.columns.push_back({.name = "time",
                           .physical_type = formats::parquet::PhysicalType::Double,
                           .data = std::move(time)});
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (std::size_t k = 0; k < channels; ++k) {
    std::vector<float> y(n);
    for (float& value : y) value = noise(rng) + static_cast<float>(k % 10);
    table.columns.push_back({.name = fmt::format("N{}", k + 1),
                             .physical_type = formats::parquet::PhysicalType::Float,
                             .data = std::move(y)});
  }
  const auto partial = folder / (path.filename().string() + ".part");
  formats::parquet::write_parquet_file(partial, table);
  std::filesystem::rename(partial, path);
  return path;
}

double load_average() {
  double load = 0;
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[3] : "";
  if (mode != "still" && mode != "hover") {
    std::fprintf(stderr, "usage: hover_bake_bench CHANNELS POINTS still|hover\n");
    return 2;
  }
  const std::size_t channels = std::stoull(argv[1]);
  const std::size_t n = std::stoull(argv[2]);
  try {
    const auto path = data_file(channels, n);
    Session session("hover_bake_bench");
    core::preferences().set("perf_overlay", false);  // its figures change every frame
    perf::refresh_visibility();
    core::preferences().set("lazy_load_threshold_mb", 1e6);
    const auto file = session.load_and_open(path);
    const auto rows = file->series_rows();
    sidebar::selection().select_series(sidebar::Rows(rows.begin(), rows.end()));
    session.rest(1.0);
    plotting::PlotCell& cell = session.cell();
    session.drag(rows.front()->state().rect.center(), cell.state().rect.center());
    auto& raster = plotting::raster::LineRaster::instance();
    const auto baked = [&] {
      return plotting::plot_lines(cell).size() == channels && raster.is_frozen(cell) &&
             !raster.bake_in_progress();
    };
    session.passes_until(baked, 600, "the drop baked");
    session.rest(1.0);

    // The end of every frame drawn from the first wheel step on.
    std::vector<Session::Clock::time_point> frames;
    bool watching = false;
    const auto watch = session.viewport().frame_hooks().attach({.after_frame = [&](bool drawn) {
      if (drawn && watching) frames.push_back(Session::Clock::now());
    }});
    const plot::Rect area = cell.layout()->plot_area;
    const ImVec2 centre{static_cast<float>((area.x0 + area.x1) / 2),
                        static_cast<float>((area.y0 + area.y1) / 2)};
    session.move(centre);
    session.passes(5);
    // The program's own loop, which draws a frame only when asked (input, a wake, a timer).
    const auto run_until = [&](const auto& done, double seconds, const char* what) {
      const auto end = Session::Clock::now() + std::chrono::duration<double>(seconds);
      while (!done()) {
        if (Session::Clock::now() > end)
          throw std::runtime_error(std::string("timed out: ") + what);
        session.passes(1);
      }
    };
    watching = true;
    // Wheel steps in and out again, each followed by its bake.
    constexpr int steps = 6;
    std::vector<double> bakes_s;
    // When the pointer moved, and whether a bake ran then.
    std::vector<std::pair<Session::Clock::time_point, bool>> moves;
    for (int step = 0; step < steps; ++step) {
      const auto start = Session::Clock::now();
      session.wheel(step % 2 == 0 ? 1.0f : -1.0f);
      run_until([&] { return !raster.is_frozen(cell); }, 10, "the plot thawed");
      auto next_move = Session::Clock::now();
      run_until(
          [&] {
            if (baked()) return true;
            if (mode == "hover" && Session::Clock::now() >= next_move) {
              const float dx = static_cast<float>(moves.size() % 8) * 3.0f;
              moves.emplace_back(Session::Clock::now(), raster.bake_in_progress());
              next_move = moves.back().first + std::chrono::milliseconds(250);
              session.move({centre.x + dx, centre.y + dx / 2});
            }
            return false;
          },
          600, "the plot baked again");
      bakes_s.push_back(std::chrono::duration<double>(Session::Clock::now() - start).count());
      session.passes(5);
    }
    watching = false;
    // From each move to the end of the first frame drawn after it, in ms: all, and those made
    // while a bake ran.
    std::vector<double> gaps_ms, baking_gaps_ms;
    for (const auto& [move, baking] : moves) {
      const auto next = std::lower_bound(frames.begin(), frames.end(), move);
      if (next == frames.end()) continue;
      const double gap = std::chrono::duration<double, std::milli>(*next - move).count();
      gaps_ms.push_back(gap);
      if (baking) baking_gaps_ms.push_back(gap);
    }
    const auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const auto longest = [](const std::vector<double>& v) {
      return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
    };
    double bake_sum = 0;
    for (const double b : bakes_s) bake_sum += b;
    std::printf(
        "case %zux%zu %s bake_mean_s %.3f bake_max_s %.3f moves %zu frames %zu gap_median_ms "
        "%.0f gap_max_ms %.0f baking_moves %zu baking_gap_median_ms %.0f baking_gap_max_ms %.0f "
        "load %.1f\n",
        channels, n, mode.c_str(), bake_sum / steps, longest(bakes_s), moves.size(), frames.size(),
        median(gaps_ms), longest(gaps_ms), baking_gaps_ms.size(), median(baking_gaps_ms),
        longest(baking_gaps_ms), load_average());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hover_bake_bench: %s\n", e.what());
    return 1;
  }
}
