// The UI queue's cost per entry: posted and drained on one thread, and posted by
// workers while the owner drains.

#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "gui/ui_queue.hpp"

namespace {

using trazzo::gui::UiQueue;

void BM_PostAndDrain(benchmark::State& state) {
  UiQueue queue;
  const auto batch = state.range(0);
  std::int64_t ran = 0;
  for (auto _ : state) {
    for (std::int64_t i = 0; i < batch; ++i) queue.post([&ran] { ++ran; }, "bench");
    queue.run_pending();
  }
  benchmark::DoNotOptimize(ran);
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_PostAndDrain)->Arg(1)->Arg(64)->Arg(4096);

void BM_WorkersPostOwnerDrains(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  constexpr int per_worker = 2000;
  for (auto _ : state) {
    UiQueue queue;
    std::atomic<int> ran{0};
    std::vector<std::jthread> threads;
    for (int w = 0; w < workers; ++w)
      threads.emplace_back([&] {
        for (int i = 0; i < per_worker; ++i)
          queue.post([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
      });
    while (ran.load() < workers * per_worker) queue.run_pending();
  }
  state.SetItemsProcessed(state.iterations() * workers * per_worker);
}
BENCHMARK(BM_WorkersPostOwnerDrains)->Arg(1)->Arg(4)->UseRealTime();

void BM_CallFromWorker(benchmark::State& state) {
  UiQueue queue;
  std::atomic<bool> done{false};
  std::int64_t calls = 0;
  for (auto _ : state) {
    std::jthread worker([&] {
      for (int i = 0; i < 100; ++i) queue.call([] { return 1; }).get();
      done = true;
    });
    while (!done) queue.run_pending();
    done = false;
    calls += 100;
  }
  state.SetItemsProcessed(calls);
}
BENCHMARK(BM_CallFromWorker)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
