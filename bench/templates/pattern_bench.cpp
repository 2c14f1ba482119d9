// Template patterns against the columns of a wide file, as a template applied to a dropped file
// asks which columns each cell's patterns select: patterns of 200 000 characters (stars,
// single-character wildcards and sets between literal pieces; a run of stars) against 100 000
// columns, and a short pattern against the same columns for comparison.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "templates/pattern.hpp"

namespace trazzo::templates {
namespace {

const std::vector<std::string>& columns() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 100000; ++i) out.push_back("Bus" + std::to_string(i) + "/Voltage");
    return out;
  }();
  return names;
}

std::string long_pattern() {
  std::string pattern = "bus";
  while (pattern.size() < 200000) pattern += "*?[0-9]*";
  return pattern + "voltage";
}

void match_all(benchmark::State& state, const std::string& pattern) {
  std::size_t matched = 0;
  for (auto _ : state) matched = find_matching_columns(pattern, columns()).size();
  state.counters["matched"] = static_cast<double>(matched);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(columns().size()));
}

void BM_LongPatternAgainstWideFile(benchmark::State& state) { match_all(state, long_pattern()); }
BENCHMARK(BM_LongPatternAgainstWideFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// 200 000 stars before a short tail: it selects a tenth of the columns.
void BM_LongRunOfStarsAgainstWideFile(benchmark::State& state) {
  match_all(state, std::string(200000, '*') + "1?/voltage");
}
BENCHMARK(BM_LongRunOfStarsAgainstWideFile)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ShortPatternAgainstWideFile(benchmark::State& state) { match_all(state, "Bus1*/V*"); }
BENCHMARK(BM_ShortPatternAgainstWideFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace trazzo::templates

BENCHMARK_MAIN();
