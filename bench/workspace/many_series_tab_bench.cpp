// Memory of one plot tab of many series: a workspace of one tab whose one cell holds N series
// of one small embedded file (1,000 rows; the series take its two columns in turn, so that all
// share them) is opened as the menu's Open runs it, its tab shown until every line draws its
// pyramid, and then saved as the menu's Save runs it. Run under xvfb-run, one count a time:
//
//   workspace_many_series_tab_bench N
//
// Prints, as its last line, "series <N> start_mb <m> shown_mb <m> saved_mb <m> per_series_kb <k>
// show_s <t>": resident memory of the window before the load, once the tab is shown and has
// rested two seconds, after the save, the memory the shown tab takes per series, and the
// seconds from the load to every line drawing its pyramid.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <spdlog/spdlog.h>

#include "app/main_window_session.hpp"
#include "app/workspace_commands.hpp"
#include "support/peak_memory.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;
using test::status_mb;

constexpr int rows = 1000;

fs::path folder() { return bench::bench_folder("many_series_tab_bench"); }

// The workspace file of `count` series, written by the workspace's own writer.
fs::path workspace_file(int count) {
  const fs::path csv = folder() / "signals.csv";
  {
    std::ofstream out(csv);
    out << "time,A,B\n";
    for (int row = 0; row < rows; ++row)
      out << row * 0.01 << ',' << (row % 97) << ',' << -(row % 89) << '\n';
  }
  auto loaded = loaders::load_single_file(csv);
  if (loaded.empty()) throw std::runtime_error("the bench's file did not load");
  workspace::WorkspaceSnapshot snapshot;
  snapshot.files.push_back({0, loaded.front().name, loaded.front().model, {}});
  document::Cell cell;
  cell.index = 0;
  cell.title = "Many series";
  for (int i = 0; i < count; ++i) {
    document::Series series;
    const std::string column = i % 2 == 0 ? "A" : "B";
    series.column = column;
    series.label = column + " " + std::to_string(i + 1);
    series.file_id = "file_0";
    cell.series.push_back(series);
  }
  document::Grid grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
  std::vector<document::Tab> plots;
  plots.push_back({"Plot", grid, {}});
  snapshot.plot_books.push_back({"Book", plots, {}});
  const fs::path file = folder() / ("many_series_" + std::to_string(count) + ".trazzo");
  workspace::write_workspace(snapshot, file);
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc == 2 ? std::atoi(argv[1]) : 0;
  if (count <= 0) {
    std::fprintf(stderr, "usage: workspace_many_series_tab_bench N\n");
    return 2;
  }
  try {
    spdlog::set_level(spdlog::level::warn);  // without the log lines of every series
    const fs::path file = workspace_file(count);
    bench::Session session("many_series_tab_bench");
    const auto finished = [&] {
      session.passes_until([] { return !app::operation_running(); }, 600, "the operation");
      app::join_worker();
      session.passes(10);
    };
    session.rest(1.0);
    const double start = status_mb("VmRSS");
    const auto load_start = bench::Session::Clock::now();
    app::load_workspace_file(file);
    finished();
    const auto all_drawn = [&] {
      const auto grid = session.grid();
      if (!grid || grid->plot_list().empty()) return false;
      const auto lines = plotting::plot_lines(*grid->plot_list().at(0));
      if (lines.size() != static_cast<std::size_t>(count)) return false;
      for (const auto& line : lines) {
        const auto draw_data = plotting::draw_data_of(*line);
        if (!draw_data || !draw_data->pyramid()) return false;
      }
      return true;
    };
    session.passes_until(all_drawn, 600, "every line to draw");
    const double show_s =
        std::chrono::duration<double>(bench::Session::Clock::now() - load_start).count();
    session.rest(2.0);
    const double shown = status_mb("VmRSS");
    app::save_workspace_to(folder() / "saved.trazzo");
    finished();
    session.rest(1.0);
    const double saved = status_mb("VmRSS");
    std::printf(
        "series %d start_mb %.0f shown_mb %.0f saved_mb %.0f per_series_kb %.1f show_s %.2f\n",
        count, start, shown, saved, (shown - start) * 1024.0 / count, show_s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "workspace_many_series_tab_bench: %s\n", e.what());
    return 1;
  }
}
