// What the program costs at rest: the main window with three files of 2 million rows loaded,
// four lines of 2 million points plotted on two plot tabs, after pans, wheel zooms and a hover
// over the sidebar rows. Then 10 s without input on the program's own frame loop, measuring
// the process's CPU time (every thread) and the frames drawn. Input comes through the
// viewport's input hook and asks for frames as the window system's callbacks would. Run under
// xvfb-run. The data files are written once into the system's temporary folder and reused.
//
// Counters: idle_cpu_s (CPU seconds in the 10 s), frames (drawn in the 10 s), wakes (wake
// calls in the 10 s), last_frame_s (when the last frame of the 10 s was drawn),
// cpu_after_last_frame_s (CPU seconds from the last frame to the end),
// frames_after_last_wake (frames drawn after the one that served the last wake; after the
// first second when nothing woke the loop). Goal: idle_cpu_s under 0.1 and
// frames_after_last_wake 0.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "main_window_session.hpp"

namespace {

using namespace trazzo;
using bench::Session;

constexpr std::size_t rows_per_file = 2'000'000;
constexpr double idle_seconds = 10.0;

std::filesystem::path data_folder() {
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_idle_bench_data";
  std::filesystem::create_directories(folder);
  return folder;
}

std::filesystem::path data_file(const std::string& name, int seed) {
  const auto path = data_folder() / name;
  if (std::filesystem::exists(path)) return path;
  const auto partial = data_folder() / (name + ".part");
  {
    std::ofstream out(partial);
    out << "time,u,v,w\n";
    std::string line;
    for (std::size_t i = 0; i < rows_per_file; ++i) {
      const double t = static_cast<double>(i) * 1e-3;
      line.clear();
      fmt::format_to(std::back_inserter(line), "{:.3f},{:.4f},{:.4f},{}\n", t,
                     std::sin(t * (seed + 1)),
                     std::cos(t * 0.37 * (seed + 2)) + 0.01 * static_cast<double>(i % 97),
                     static_cast<int>(i % 13));
      out << line;
    }
  }
  std::filesystem::rename(partial, path);
  return path;
}

void BM_IdleAfterWork(benchmark::State& state) {
  const std::vector<std::filesystem::path> paths = {data_file("a.csv", 0), data_file("b.csv", 1),
                                                    data_file("c.csv", 2)};
  Session session("idle_bench");
  Session::Rest rest;
  for (auto _ : state) {
    loaders::load_timeseries_data(paths);
    session.passes_until(
        [&] { return session.files().size() == 3 && !loaders::file_queue().is_loading(); }, 120,
        "the files to load");
    auto files = session.files();
    for (auto& file : files) {
      session.move({file->state().rect.min.x + 80, file->state().rect.center().y});
      session.press(true);
      session.press(false);
      session.passes(3);
    }
    files = session.files();  // rows moved as files opened
    session.plot(*files[0]->series_rows()[0]);
    session.plot(*files[1]->series_rows()[0]);
    plotting::add_new_plot_tab(*app::main_window().plot_book_tab_bar.lock());
    session.passes(5);
    session.plot(*files[2]->series_rows()[0]);
    session.plot(*files[0]->series_rows()[1]);
    // Pans and wheel zooms on the plot of the second tab.
    const ImVec2 middle = session.cell().state().rect.center();
    for (int i = 0; i < 3; ++i) {
      session.drag(middle, {middle.x + 80, middle.y + 20});
      session.move(middle);
      session.wheel(1);
      session.wheel(-2);
    }
    // A hover down the sidebar rows, the pointer left on the last.
    for (const auto& file : files)
      for (const auto& row : file->series_rows()) session.move(row->state().rect.center());
    rest = session.rest(idle_seconds);
  }
  state.counters["idle_cpu_s"] = rest.cpu_s;
  state.counters["frames"] = static_cast<double>(rest.frames);
  state.counters["wakes"] = rest.wakes;
  state.counters["last_frame_s"] = rest.last_frame_s;
  state.counters["cpu_after_last_frame_s"] = rest.cpu_s - rest.cpu_at_last_frame_s;
  state.counters["frames_after_last_wake"] = static_cast<double>(rest.frames_after_last_wake);
}
BENCHMARK(BM_IdleAfterWork)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
