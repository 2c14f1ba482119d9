// Template patterns against the columns of a wide file, as a template applied to a dropped file
// asks which columns each cell's patterns select: patterns of 200 000 characters (stars,
// single-character wildcards and sets between literal pieces; a run of stars) against 100 000
// columns, and a short pattern against the same columns for comparison. Then the shapes the
// columns of such a file take on a cell whose Y2, scatter and transformation lists hold the long
// pattern, as applying a template or dropping the file asks them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "templates/pattern.hpp"
#include "templates/template_apply.hpp"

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

Template long_pattern_shapes() {
  Template tmpl("wide");
  SubplotConfig cell;
  cell.position = {0, 0};
  cell.y2_series = {long_pattern()};
  cell.scatter_series = {long_pattern()};
  cell.stairs_series = {std::string(200000, '*') + "1?/Voltage"};  // a tenth of the columns
  cell.transformations = {{long_pattern(), "multiply_y", 2.0}};
  tmpl.subplots = {cell};
  return tmpl;
}

void BM_LongPatternShapesOfWideFile(benchmark::State& state) {
  const Template tmpl = long_pattern_shapes();
  const auto n = static_cast<std::size_t>(state.range(0));
  std::size_t stairs = 0;
  for (auto _ : state) {
    stairs = 0;
    const SeriesShapeRules rules(template_cell(tmpl, 0));
    for (std::size_t i = 0; i < n; ++i)
      stairs += rules.shape(columns()[i]).kind == SeriesType::Stairs;
  }
  state.counters["stairs"] = static_cast<double>(stairs);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(n));
}
BENCHMARK(BM_LongPatternShapesOfWideFile)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace trazzo::templates

BENCHMARK_MAIN();
