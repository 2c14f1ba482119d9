#include <benchmark/benchmark.h>

#include "data/downsample/minmax_lttb.hpp"
#include "data/downsample/pyramid.hpp"
#include "data/downsample/view_filter.hpp"
#include "random_walk.hpp"

namespace ds = trazzo::data::downsample;

namespace {

void BM_BuildPyramid(benchmark::State& state) {
  const auto walk = trazzo::bench::random_walk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds::build_pyramid(walk.x, walk.y));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildPyramid)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The drop path: pyramids of 20 series built together.
void BM_BuildPyramidsOfOneDrop(benchmark::State& state) {
  const auto walk = trazzo::bench::random_walk(static_cast<std::size_t>(state.range(0)));
  std::vector<ds::PyramidInput> inputs(20, ds::PyramidInput{walk.x, walk.y});
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds::build_pyramids(inputs));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 20);
}
BENCHMARK(BM_BuildPyramidsOfOneDrop)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Min-max preselection then LTTB over a long series, as the sidebar's series tooltip and the
// equation dialog's preview thin theirs (a drop's preview and the pyramid's levels are M4).
void BM_MinMaxLttbPreview(benchmark::State& state) {
  const auto walk = trazzo::bench::random_walk(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(ds::minmax_lttb<float>(walk.x, walk.y, 800));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MinMaxLttbPreview)->Arg(10'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
