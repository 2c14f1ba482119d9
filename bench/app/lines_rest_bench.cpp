// What a tab of many horizontal lines costs once it is shown: a workspace of two plot tabs, the
// second a cell of one series of 2,000 samples and 5,000 horizontal lines that label their
// crossings with it, opened by the program's main window; the user clicks the second tab and
// leaves the pointer still. Then 10 s without input on the program's own frame loop, measuring
// the UI thread's CPU time and the frames drawn. Run under xvfb-run. The workspace file is
// written once into the system's temporary folder and reused.
//
// The rest is measured twice: first with the performance readout off, as the program starts,
// then with it shown, since the readout draws frames of its own when it turns to "idle".
//
// Counters: show_s (from the click until every line shows), ui_cpu_s (the UI thread's CPU
// seconds in the 10 s at rest), ui_cpu_percent (the same over the 10 s), frames (drawn in the
// 10 s), last_frame_s (when the last of them was drawn), wakes (wake calls in the 10 s),
// frames_after_last_wake (as the idle benchmark counts them); the same with "readout_" before
// them for the rest with the readout shown. Goal: ui_cpu_percent near 0 and
// frames_after_last_wake 0.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include "app/main_window_session.hpp"
#include "app/workspace_commands.hpp"
#include "core/preferences.hpp"
#include "perf/perf_hud.hpp"
#include "platform/thread.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;

constexpr int line_count = 5000;
constexpr double rest_seconds = 10.0;

fs::path folder() { return bench::bench_folder("lines_rest_bench"); }

// The workspace file, written once by the workspace's own writer.
fs::path workspace_file() {
  const fs::path file = folder() / "hlines_5000_in_later_tab.trazzo";
  if (fs::exists(file)) return file;
  const fs::path csv = folder() / "wave.csv";
  {
    std::ofstream out(csv);
    out << "time,V\n";
    for (int row = 0; row < 2000; ++row)
      out << row * 0.01 << ',' << std::sin(row * 0.01 * 3.0) << '\n';
  }
  auto loaded = loaders::load_single_file(csv);
  if (loaded.empty()) std::abort();
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, loaded.front().name, loaded.front().model, {}});
  const std::string column = "V";
  const auto cell_of = [&](std::vector<document::Markup> markup) {
    document::Cell cell;
    cell.index = 0;
    document::Series series;
    series.column = column;
    series.label = column;
    series.file_id = "file_0";
    cell.series.push_back(series);
    cell.markup = std::move(markup);
    return document::Grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
  };
  std::vector<document::Markup> lines;
  for (int i = 0; i < line_count; ++i)
    lines.push_back({std::string(plotting::hline_kind),
                     plotting::hline_fields(-1.0 + 2.0 * (i + 0.5) / line_count, {200, 0, 0, 255},
                                            true, "Y1")});
  std::vector<document::Tab> tabs;
  tabs.push_back({"First", cell_of({}), {}});
  tabs.push_back({"Lines", cell_of(std::move(lines)), {}});
  snapshot.plot_books.push_back({"Book 1", std::move(tabs), {}});
  workspace::write_workspace(snapshot, file);
  return file;
}

std::vector<std::shared_ptr<gui::Tab>> tabs_of(const gui::Item& bar) {
  std::vector<std::shared_ptr<gui::Tab>> out;
  for (const auto& child : bar.children())
    if (auto tab = std::dynamic_pointer_cast<gui::Tab>(child)) out.push_back(std::move(tab));
  return out;
}

void BM_RestWithATabOfManyHorizontalLinesShown(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const fs::path file = workspace_file();
  bench::Session session("lines_rest_bench");
  const auto show_readout = [](bool shown) {
    core::preferences().set("perf_overlay", shown);
    perf::refresh_visibility();
  };
  show_readout(false);
  double show_s = 0;
  struct Measured {
    bench::Session::Rest rest;
    double ui_cpu_s = 0;
  };
  const auto rest_a_while = [&] {
    session.passes(10);
    const double cpu_start = platform::thread_cpu_seconds();
    Measured measured;
    measured.rest = session.rest(rest_seconds);
    measured.ui_cpu_s = platform::thread_cpu_seconds() - cpu_start;
    return measured;
  };
  Measured plain;
  Measured with_readout;
  for (auto _ : state) {
    app::load_workspace_file(file);
    session.passes_until([] { return !app::operation_running(); }, 120, "the load");
    app::join_worker();
    session.passes(10);
    const auto lines_tab =
        tabs_of(
            *plotting::find_tab_bar(*tabs_of(*app::main_window().plot_book_tab_bar.lock()).at(0)))
            .at(1);
    const auto start = bench::Session::Clock::now();
    const ImVec2 at = lines_tab->state().rect.center();
    session.move(at);
    session.press(true);
    session.press(false);
    session.passes_until(
        [&] {
          const auto tab = session.grid();
          return tab && tab->cells_built() &&
                 plotting::markup_items<plotting::HorizontalLineAnnotation>(*tab->plot_list().at(0))
                         .size() == line_count;
        },
        600, "every line of the tab");
    show_s = std::chrono::duration<double>(bench::Session::Clock::now() - start).count();
    plain = rest_a_while();
    show_readout(true);
    with_readout = rest_a_while();
  }
  state.counters["show_s"] = show_s;
  const auto count = [&](const std::string& prefix, const Measured& measured) {
    state.counters[prefix + "ui_cpu_s"] = measured.ui_cpu_s;
    state.counters[prefix + "ui_cpu_percent"] = 100.0 * measured.ui_cpu_s / rest_seconds;
    state.counters[prefix + "frames"] = static_cast<double>(measured.rest.frames);
    state.counters[prefix + "last_frame_s"] = measured.rest.last_frame_s;
    state.counters[prefix + "wakes"] = measured.rest.wakes;
    state.counters[prefix + "frames_after_last_wake"] =
        static_cast<double>(measured.rest.frames_after_last_wake);
  };
  count("", plain);
  count("readout_", with_readout);
}
BENCHMARK(BM_RestWithATabOfManyHorizontalLinesShown)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
