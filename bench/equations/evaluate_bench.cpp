// Evaluation of a five-operator expression over 10 million rows, against one
// hand-written fused loop over the same data as the floor. numpy_peer.py times
// the same expression in NumPy.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "equations/evaluate.hpp"

namespace {

constexpr std::size_t ROWS = 10'000'000;

struct Columns {
  std::vector<double> t, a, b, c;
  Columns() : t(ROWS), a(ROWS), b(ROWS), c(ROWS) {
    for (std::size_t i = 0; i < ROWS; ++i) {
      t[i] = static_cast<double>(i) * 1e-4;
      a[i] = std::sin(static_cast<double>(i) * 1e-3);
      b[i] = 1.0 + static_cast<double>(i % 97) * 0.01;
      c[i] = static_cast<double>(i % 13) - 6.0;
    }
  }
};

const Columns& columns() {
  static const Columns data;
  return data;
}

void BM_FiveOperatorExpression(benchmark::State& state) {
  const Columns& d = columns();
  std::vector<trazzo::equations::NamedSeries> variables{{"a", d.a}, {"b", d.b}, {"c", d.c}};
  for (auto _ : state) {
    std::vector<double> result =
        trazzo::equations::evaluate("(a + b) * c - a / 2 + b", d.t, variables);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_FiveOperatorExpression)->Unit(benchmark::kMillisecond);

void BM_HandWrittenLoop(benchmark::State& state) {
  const Columns& d = columns();
  for (auto _ : state) {
    std::vector<double> result(ROWS);
    for (std::size_t i = 0; i < ROWS; ++i)
      result[i] = (d.a[i] + d.b[i]) * d.c[i] - d.a[i] / 2 + d.b[i];
    benchmark::DoNotOptimize(result.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * ROWS));
}
BENCHMARK(BM_HandWrittenLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
