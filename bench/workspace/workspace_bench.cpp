// Save and load times of a workspace holding one large CSV file (2,000,000 rows, 20 signals,
// about 450 MB) with 20 plotted series: the first save encodes the table, the second copies
// its entry, the load decodes it and rebuilds every series' pyramid.
//   workspace_bench [--benchmark_...]   (TRAZZO_BENCH_DIR: where the CSV is kept, /tmp by default)

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "loaders/loading_queue.hpp"
#include "plotting/tab_document.hpp"
#include "workspace/serializer.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo;

fs::path bench_dir() {
  const char* dir = std::getenv("TRAZZO_BENCH_DIR");
  return dir ? fs::path(dir) : fs::temp_directory_path();
}

const workspace::WorkspaceSnapshot& snapshot() {
  static const workspace::WorkspaceSnapshot s = [] {
    const fs::path csv = bench_dir() / "trazzo_workspace_bench.csv";
    if (!fs::exists(csv)) {
      const std::string command =
          std::string(MAKE_NUMERIC_CSV) + " '" + csv.string() + "' 2000000 20";
      if (std::system(command.c_str()) != 0) std::abort();
    }
    auto loaded = loaders::load_single_file(csv);
    if (loaded.empty()) std::abort();
    workspace::WorkspaceSnapshot out;
    out.files.push_back({0, loaded.front().name, loaded.front().model, {}});
    document::Grid grid{2, 2, {}, {}, {}, false};
    for (int cell = 0; cell < 4; ++cell) {
      document::Cell record;
      record.index = cell;
      for (int k = 0; k < 5; ++k) {
        document::Series series;
        series.column = "signal_" + std::to_string(cell * 5 + k + 1);
        series.label = *series.column;
        series.file_id = "file_0";
        record.series.push_back(series);
      }
      grid.plots.push_back(record);
    }
    out.plot_books.push_back({"Book 1", std::vector<document::Tab>{{"Plot 1", grid, {}}}, {}});
    return out;
  }();
  return s;
}

fs::path target(const char* name) { return bench_dir() / name; }

void BM_FirstSave(benchmark::State& state) {
  const auto& s = snapshot();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(target("bench_first.trazzo"));
    state.ResumeTiming();
    workspace::write_workspace(s, target("bench_first.trazzo"));
  }
  state.counters["MB"] = static_cast<double>(fs::file_size(target("bench_first.trazzo"))) / 1e6;
}

void BM_SecondSaveCopiesEntries(benchmark::State& state) {
  const auto& s = snapshot();
  workspace::remember_saved_entries(
      workspace::write_workspace(s, target("bench_second.trazzo")).entries,
      target("bench_second.trazzo"));
  for (auto _ : state) {
    const auto written = workspace::write_workspace(s, target("bench_second.trazzo"));
    workspace::remember_saved_entries(written.entries, target("bench_second.trazzo"));
  }
}

void BM_Load(benchmark::State& state) {
  // The load reads each series' data as the program's does.
  core::app().services<workspace::WorkspaceServices>().read_series_data =
      plotting::read_series_data;
  const auto& s = snapshot();
  if (!fs::exists(target("bench_first.trazzo")))
    workspace::write_workspace(s, target("bench_first.trazzo"));
  for (auto _ : state)
    benchmark::DoNotOptimize(workspace::read_workspace(target("bench_first.trazzo")));
}

BENCHMARK(BM_FirstSave)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SecondSaveCopiesEntries)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
