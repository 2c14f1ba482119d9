// The cost every CSV file pays before its rows: loads of files of a few rows, on both paths,
// through the unattended answers of a loading run. A clean file is set up and read once; one
// whose time column is unclear is asked about it, and read after the answer; one of bad cells
// fails its strict read and is read again with them blanked. The set-up (shapes, detection,
// the plan) is most of such a load, so a cheaper set-up shows here first.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/log_muting.hpp"
#include "loaders/csv_loader.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/notifications.hpp"

namespace {

using namespace trazzo;

struct SmallFile {
  const char* name;
  const char* content;
};

constexpr SmallFile small_files[] = {
    {"clean.csv", "time,a,b\n0.0,1,2\n0.5,3,4\n1.0,5,6\n"},
    {"unclear_time.csv",
     "Index,Stamp,v\n0,2024-01-01 00:00:00,1\n1,2024-01-01 00:00:01,2\n2,2024-01-01 00:00:02,3\n"},
    {"bad_cells.csv", "time,a,b\n0.0,1,x\n0.5,oops,4\n1.0,5,6\n"},
};

// The lazy path for a file of any size.
class LazyCsvLoader : public loaders::CSVLoader {
 public:
  using CSVLoader::CSVLoader;
  bool should_use_lazy_loading() const override { return true; }
};

template <class Loader>
void load_each(benchmark::State& state, const std::filesystem::path& path) {
  for (auto _ : state) {
    Loader loader(path);
    benchmark::DoNotOptimize(loaders::load_with_time_column(loader));
  }
}

std::filesystem::path small_file(const SmallFile& file) {
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_small_csv_bench";
  std::filesystem::create_directories(folder);
  const auto path = folder / file.name;
  std::ofstream(path, std::ios::binary) << file.content;
  return path;
}

void BM_SmallCsvLoad(benchmark::State& state) {
  core::mute_log_output();
  core::app().services<loaders::LoaderServices>().notify = [](loaders::NotificationKind,
                                                              const std::string&) {};
  const SmallFile& file = small_files[state.range(0)];
  const bool lazy = state.range(1) != 0;
  const auto path = small_file(file);
  if (lazy)
    load_each<LazyCsvLoader>(state, path);
  else
    load_each<loaders::CSVLoader>(state, path);
  state.SetLabel(std::string(file.name) + (lazy ? " lazy" : " eager"));
}
BENCHMARK(BM_SmallCsvLoad)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
