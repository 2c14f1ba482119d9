// Inputs that used to take quadratic time or unbounded memory, measured as a user would meet
// them: a CSV with very many columns, a time column holding one value throughout, a file with
// one huge line, a small YAML file whose aliases expand enormously and a large one without
// aliases. Each case reports its peak memory growth (peak_mb) beside the time; memory freed by
// an earlier case stays with the process, so run one case per process (--benchmark_filter) for
// its memory figure.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/yaml.hpp"
#include "data/repeated_times.hpp"
#include "loaders/base.hpp"
#include "loaders/load_with_time_column.hpp"
#include "loaders/registry.hpp"
#include "support/peak_memory.hpp"

namespace {

using namespace trazzo;

std::filesystem::path bench_folder() {
  const auto folder = std::filesystem::temp_directory_path() / "trazzo_hostile_input_bench";
  std::filesystem::create_directories(folder);
  return folder;
}

// "time,c0,c1,...": two data rows.
std::filesystem::path wide_csv(std::int64_t columns) {
  const auto path = bench_folder() / fmt::format("wide_{}.csv", columns);
  if (std::filesystem::exists(path)) return path;
  std::ofstream out(path);
  out << "time";
  for (std::int64_t i = 0; i < columns; ++i) out << ",c" << i;
  for (int row = 0; row < 2; ++row) {
    out << '\n' << row;
    for (std::int64_t i = 0; i < columns; ++i) out << ',' << (row + 1);
  }
  out << '\n';
  return path;
}

void load(benchmark::State& state, const std::filesystem::path& path) {
  double peak = 0;
  for (auto _ : state) {
    const test::PeakMemory memory;
    auto loader = loaders::get_loader(path);
    try {
      benchmark::DoNotOptimize(loaders::load_with_time_column(*loader));
    } catch (const std::exception&) {
    }
    peak = std::max(peak, memory.grown_mb());
  }
  state.counters["peak_mb"] = peak;
}

void BM_WideCsvLoad(benchmark::State& state) { load(state, wide_csv(state.range(0))); }
BENCHMARK(BM_WideCsvLoad)
    ->Arg(25'000)
    ->Arg(50'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ConstantTimeColumn(benchmark::State& state) {
  const std::vector<double> constant(static_cast<std::size_t>(state.range(0)), 1.7e9);
  for (auto _ : state) {
    std::vector<double> times = constant;
    data::separate_repeated_times(times);
    benchmark::DoNotOptimize(times.back());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConstantTimeColumn)->Arg(200'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// A 100 MB file without a line end, as a user might open by mistake: refused.
void BM_HugeLineCsv(benchmark::State& state) {
  const auto path = bench_folder() / "one_line.csv";
  if (!std::filesystem::exists(path)) std::ofstream(path) << std::string(100u << 20, 'x');
  load(state, path);
}
BENCHMARK(BM_HugeLineCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

// Six levels of ten aliases over a 1000-character text: a 1.4 KB file naming a gigabyte.
void BM_YamlAliasBomb(benchmark::State& state) {
  std::string doc = "a0: &a0 " + std::string(1000, 'x') + "\n";
  for (int level = 1; level <= 6; ++level) {
    doc += fmt::format("a{0}: &a{0} [*a{1}", level, level - 1);
    for (int i = 1; i < 10; ++i) doc += fmt::format(", *a{}", level - 1);
    doc += "]\n";
  }
  double peak = 0;
  for (auto _ : state) {
    const test::PeakMemory memory;
    try {
      core::yaml_load(doc);
    } catch (const core::YamlError&) {
    }
    peak = std::max(peak, memory.grown_mb());
  }
  state.counters["peak_mb"] = peak;
  state.counters["file_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_YamlAliasBomb)->Unit(benchmark::kMillisecond)->Iterations(1);

// A document of small mappings without any alias, ten values and about 40 bytes each: 250,000
// make a 10 MB template past the bound on values, refused; 50,000 a 2 MB one that is read.
void BM_YamlLargeDocument(benchmark::State& state) {
  std::string doc = "items:\n";
  for (std::int64_t i = 0; i < state.range(0); ++i)
    doc += fmt::format("- name: item {}\n  a: 1.5\n  b: [1, 2]\n", i);
  double peak = 0;
  for (auto _ : state) {
    const test::PeakMemory memory;
    try {
      benchmark::DoNotOptimize(core::yaml_load(doc));
    } catch (const core::YamlError&) {
    }
    peak = std::max(peak, memory.grown_mb());
  }
  state.counters["peak_mb"] = peak;
  state.counters["file_mb"] = static_cast<double>(doc.size()) / (1u << 20);
}
BENCHMARK(BM_YamlLargeDocument)
    ->Arg(50'000)
    ->Arg(250'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
