// Many small CSV files opened one after another in one process, as a folder of a day's logger
// files or a simulation's cases is: 2,000 files of 1, 10 and 100 rows in the shapes users have
// (seconds, date-times, a date beside its time of day, day-first dates, a `;` table with decimal
// commas, elapsed times, an end date-time, a title block with units), each loaded eagerly, as a
// small file is, through the unattended answers of a loading run. What it costs is mostly the
// set-up of each file's columns, which a file of a few rows pays whole.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <tbb/global_control.h>

#include "core/log_muting.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"

namespace {

using namespace trazzo;

// A shape: the lines above the rows, and the text of row `i`.
struct Shape {
  const char* name;
  const char* head;
  std::string (*row)(int i);
};

std::string clock(int i) {
  return fmt::format("{:02}:{:02}:{:02}", i / 3600 % 24, i / 60 % 60, i % 60);
}

const Shape shapes[] = {
    {"seconds", "time,v1,v2,v3\n",
     [](int i) {
       return fmt::format("{:.3f},{},{:.2f},{}\n", i * 0.02, 230 + i % 7, i * 0.5, -i);
     }},
    {"date-times", "Timestamp,P,Q\n",
     [](int i) {
       return fmt::format("2024-03-04 {},{:.1f},{:.1f}\n", clock(i), 10 + i * 0.1, i * 0.3);
     }},
    {"date and time", "Date,Time,U1,U2,I1\n",
     [](int i) {
       return fmt::format("04/03/2024,{},{},{},{:.2f}\n", clock(i * 60), 231 + i % 3, 229,
                          i * 0.01);
     }},
    {"day-first", "Time,Voltage,Current\n",
     [](int i) {
       return fmt::format("{:02}/03/2024 {},{}.5,{}.25\n", 1 + i % 28, clock(i).substr(0, 5),
                          230 + i % 5, i % 9);
     }},
    {"decimal commas", "sep=;\nt;f;df\n",
     [](int i) { return fmt::format("{};49,{:03};0,{:02}\n", i, 950 + i % 50, i % 100); }},
    {"elapsed", "Test Time,Step,Voltage,Cumulative Time\n",
     [](int i) {
       return fmt::format("{},{},{:.4f},{}\n", i * 10, 1 + i / 50, 3.2 + i * 1e-4, clock(i * 10));
     }},
    {"end date-time", "Start,End,Energy\n",
     [](int i) {
       return fmt::format("2024-01-01T{},2024-01-01T{},{}\n", clock(i * 900), clock(i * 900 + 899),
                          i * 3);
     }},
    {"title and units", "Recorder 7 export\nSite: North\n\ntime,Ua,Ub\ns,V,V\n",
     [](int i) { return fmt::format("{},{},{}\n", i, 230.1 + i % 4, 229.8); }},
};

constexpr int files = 2'000;
constexpr int row_counts[] = {1, 10, 100};

// The files, written once: shape by shape, each shape's files of the three lengths in turn.
const std::vector<std::filesystem::path>& small_files() {
  static const std::vector<std::filesystem::path> paths = [] {
    const auto folder = std::filesystem::temp_directory_path() / "trazzo_many_small_csv_bench";
    std::filesystem::create_directories(folder);
    std::vector<std::filesystem::path> out;
    for (int f = 0; f < files; ++f) {
      const Shape& shape = shapes[f % std::size(shapes)];
      const int rows = row_counts[f / std::size(shapes) % std::size(row_counts)];
      std::string text = shape.head;
      for (int i = 0; i < rows; ++i) text += shape.row(i);
      out.push_back(folder / fmt::format("{:04}.csv", f));
      std::ofstream(out.back(), std::ios::binary) << text;
    }
    return out;
  }();
  return paths;
}

// Every file of shape `only` (all where negative), each loaded once; on one thread where asked,
// as the fuzz target loads them: the loads' own work without the wake-ups of the pool's workers,
// which a file of a few rows costs as much as its reading.
void BM_ManySmallCsvs(benchmark::State& state) {
  core::mute_log_output();
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string&) {};
  const int only = static_cast<int>(state.range(0));
  const bool one_thread = state.range(1) != 0;
  std::optional<tbb::global_control> threads;
  if (one_thread) threads.emplace(tbb::global_control::max_allowed_parallelism, 1);
  std::vector<std::filesystem::path> paths;
  for (std::size_t f = 0; f < small_files().size(); ++f)
    if (only < 0 || static_cast<int>(f % std::size(shapes)) == only)
      paths.push_back(small_files()[f]);
  for (auto _ : state)
    for (const auto& path : paths) {
      loaders::CSVLoader loader(path);
      benchmark::DoNotOptimize(loaders::load_with_time_column(loader));
    }
  state.counters["us_a_file"] = benchmark::Counter(
      static_cast<double>(paths.size()) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetLabel((only < 0 ? fmt::format("all {} files", paths.size())
                           : fmt::format("{} ({} files)", shapes[only].name, paths.size())) +
                 (one_thread ? ", one thread" : ""));
}
BENCHMARK(BM_ManySmallCsvs)
    ->ArgsProduct({benchmark::CreateDenseRange(-1, static_cast<int>(std::size(shapes)) - 1, 1),
                   {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
