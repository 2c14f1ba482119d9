// Load and save of a workspace of 3,000 plot tabs (30 books of 100 tabs, each a one-cell grid
// with two series of one small embedded file), through the program's main window as the menu's
// Open and Save run them: the load reads and checks the file and adds every book and tab (their
// cells are made when first shown); the first save after it makes every tab's cells and writes
// the file; a second save writes the tabs already made. One case gives the resident memory after
// a load and after the first save. Run under xvfb-run.
//   workspace_many_tabs_bench [--benchmark_...]

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <spdlog/spdlog.h>

#include "app/main_window_session.hpp"
#include "app/workspace_commands.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;

constexpr int books = 30;
constexpr int tabs_per_book = 100;

fs::path folder() { return bench::bench_folder("many_tabs_bench"); }

// The workspace file, written once by the workspace's own writer.
const fs::path& workspace_file() {
  static const fs::path path = [] {
    const fs::path csv = folder() / "signals.csv";
    {
      std::ofstream out(csv);
      out << "time,A,B\n";
      for (int row = 0; row < 200; ++row) out << row * 0.01 << ',' << row << ',' << -row << '\n';
    }
    auto loaded = loaders::load_single_file(csv);
    if (loaded.empty()) std::abort();
    workspace::WorkspaceSnapshot snapshot;
    snapshot.files.push_back({0, loaded.front().name, loaded.front().model, {}});
    for (int b = 0; b < books; ++b) {
      std::vector<document::Tab> plots;
      for (int t = 0; t < tabs_per_book; ++t) {
        document::Cell cell;
        cell.index = 0;
        cell.title = "Tab " + std::to_string(t + 1);
        for (const char* column : {"A", "B"}) {
          document::Series series;
          series.column = column;
          series.label = column;
          series.file_id = "file_0";
          cell.series.push_back(series);
        }
        document::Grid grid{1, 1, {cell}, {1.0}, {1.0}, false, {}};
        plots.push_back({"Plot " + std::to_string(t + 1), grid, {}});
      }
      snapshot.plot_books.push_back({"Book " + std::to_string(b + 1), plots, {}});
    }
    const fs::path file = folder() / "many_tabs.trazzo";
    workspace::write_workspace(snapshot, file);
    return file;
  }();
  return path;
}

bench::Session& session() {
  // The timings without the log lines of every tab.
  static const bool quiet = (spdlog::set_level(spdlog::level::warn), true);
  static bench::Session s("many_tabs_bench");
  (void)quiet;
  return s;
}

// The process's resident memory in MB.
double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void load() {
  session();
  workspace::apply_workspace(workspace::read_workspace(workspace_file()));
  session().passes(2);
}

void save(const char* name) {
  workspace::write_workspace(workspace::capture_workspace(), folder() / name);
}

void BM_Load(benchmark::State& state) {
  session();
  for (auto _ : state) load();
  state.counters["tabs"] = books * tabs_per_book;
}
BENCHMARK(BM_Load)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The resident memory after the first load of the process and after the first save that follows
// it, both run as the menu's Open and Save run them, frames drawn meanwhile (run alone:
// --benchmark_filter=MemoryOfFirstSave).
void BM_MemoryOfFirstSave(benchmark::State& state) {
  const auto finished = [] {
    session().passes_until([] { return !app::operation_running(); }, 600, "the operation");
    app::join_worker();
    session().passes(10);
  };
  for (auto _ : state) {
    app::load_workspace_file(workspace_file());
    finished();
    state.counters["rss_after_load_mb"] = resident_mb();
    app::save_workspace_to(folder() / "first_save.trazzo");
    finished();
    state.counters["rss_after_save_mb"] = resident_mb();
  }
}
BENCHMARK(BM_MemoryOfFirstSave)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tabs never shown are saved from their records.
void BM_FirstSaveAfterLoad(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    load();
    state.ResumeTiming();
    save("first_save.trazzo");
  }
}
BENCHMARK(BM_FirstSaveAfterLoad)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveAgain(benchmark::State& state) {
  load();
  save("again.trazzo");
  for (auto _ : state) save("again.trazzo");
}
BENCHMARK(BM_SaveAgain)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
