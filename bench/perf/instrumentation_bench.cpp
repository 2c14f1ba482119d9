// What the performance monitor costs the UI queue: one entry posted and run with the
// instrumentation off and on, and the frame loop's per-pass sampling.

#include <cstdint>

#include <benchmark/benchmark.h>

#include "gui/ui_queue.hpp"
#include "perf/monitor.hpp"
#include "perf/queue_instrumentation.hpp"

namespace {

using namespace trazzo;

void post_and_drain(benchmark::State& state, gui::UiQueue& queue) {
  const auto batch = state.range(0);
  std::int64_t ran = 0;
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i)
      queue.post([&ran] { ++ran; }, "click:plot_cell_handler");
    queue.run_pending();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_QueueEntry_InstrumentationOff(benchmark::State& state) {
  gui::UiQueue queue;
  post_and_drain(state, queue);
}
BENCHMARK(BM_QueueEntry_InstrumentationOff)->Arg(1)->Arg(64);

void BM_QueueEntry_InstrumentationOn(benchmark::State& state) {
  gui::UiQueue queue;
  perf::CallbackStats stats;
  perf::instrument_executor(queue, stats);
  post_and_drain(state, queue);
  benchmark::DoNotOptimize(stats.summary());
}
BENCHMARK(BM_QueueEntry_InstrumentationOn)->Arg(1)->Arg(64);

// The frame loop's sampling of one new frame while nothing shows the numbers.
void BM_MonitorTick(benchmark::State& state) {
  perf::PerfMonitor monitor;
  std::uint64_t frame = 0;
  for (auto _ : state) monitor.tick({++frame, 0.001, 0.004, 0.002, 10000, 15000, 3});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorTick);

// One snapshot as the readout takes it four times a second (thread list included).
void BM_Snapshot(benchmark::State& state) {
  perf::PerfMonitor monitor;
  for (std::uint64_t frame = 1; frame <= perf::frame_history; ++frame)
    monitor.tick({frame, 0.001, 0.004, 0.002, 10000, 15000, 3});
  for (auto _ : state) benchmark::DoNotOptimize(monitor.snapshot());
}
BENCHMARK(BM_Snapshot);

}  // namespace

BENCHMARK_MAIN();
