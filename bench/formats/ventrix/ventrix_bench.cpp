// Reading a Ventrix output set of 3 .out files (25 channels, 200,000 lines each) from disk:
// one file, the eager read of the whole set, and the preview.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <fmt/format.h>

#include "formats/ventrix/output_set.hpp"

namespace {

namespace fs = std::filesystem;
using namespace trazzo::formats::ventrix;

constexpr int kRows = 200'000;
constexpr int kChannels = 25;

// The set's .inf path; written once into a temporary folder that the program removes at exit.
const fs::path& output_set() {
  static const struct Set {
    fs::path folder =
        fs::temp_directory_path() / fmt::format("trazzo_ventrix_bench_{}", ::getpid());
    fs::path inf = folder / "case.inf";
    Set() {
      fs::create_directories(folder);
      std::ofstream inf_file(inf);
      for (int c = 1; c <= kChannels; ++c)
        inf_file << fmt::format("PGB({0}) Output Desc=\"Channel {0}\"\n", c);
      for (int f = 0; f * 10 < kChannels; ++f) {
        std::ofstream out(folder / fmt::format("case_{:02}.out", f + 1));
        out << " Time  values\n";
        const int count = std::min(10, kChannels - f * 10);
        for (int r = 0; r < kRows; ++r) {
          out << fmt::format("  {:.6f}", r * 5e-5);
          for (int c = 0; c < count; ++c) out << fmt::format("  {:.5E}", (r % 1000) * 0.37 + c);
          out << '\n';
        }
      }
    }
    ~Set() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } set;
  return set.inf;
}

void BM_ReadOneOutFile(benchmark::State& state) {
  const OutputSet set = parse_inf(output_set());
  for (auto _ : state)
    benchmark::DoNotOptimize(read_out_file(set.out_files[0], set.nested_columns[0], set.skip_rows));
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * fs::file_size(set.out_files[0])));
}
BENCHMARK(BM_ReadOneOutFile)->Unit(benchmark::kMillisecond);

void BM_ReadWholeSet(benchmark::State& state) {
  const OutputSet set = parse_inf(output_set());
  std::uintmax_t bytes = 0;
  for (const auto& file : set.out_files) bytes += fs::file_size(file);
  for (auto _ : state) benchmark::DoNotOptimize(read_output_set(set));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ReadWholeSet)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first read of a set read on demand: its preview rows, and every page of its files
// recorded for the check of the later reads.
void BM_ReadPreview(benchmark::State& state) {
  const OutputSet set = parse_inf(output_set());
  for (auto _ : state) benchmark::DoNotOptimize(OutFileCache(set).preview());
}
BENCHMARK(BM_ReadPreview)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
