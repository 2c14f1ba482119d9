#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/scope_guard.hpp"

namespace trazzo::formats::parquet {

// The threads that decode `work_bytes` of compressed column chunks: `requested` (every core
// when 0), but no more than the work pays for.
inline unsigned read_threads(uint64_t work_bytes, unsigned requested) {
  constexpr uint64_t kBytesPerThread = uint64_t{1} << 20;
  const unsigned cores =
      requested != 0 ? requested : std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<uint64_t>(cores, 1 + work_bytes / kBytesPerThread));
}

// Runs `task(i, worker)` for i in [0, count) on up to `threads` threads, `worker` in
// [0, threads) naming the thread that runs it; rethrows the first failure. The threads take the
// indices in increasing order: a task may wait for one before it, which has been taken.
// No task starts before every thread is there: a thread is made with a map of fresh memory for
// its stack, which waits for the system's lock on the process's maps while tasks already running
// make their memory resident; made one after the other behind them, the last threads started
// 20-30 ms late in a read of 60 ms.
template <class Task>
void parallel_for(size_t count, unsigned threads, Task&& task) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  // A mutex and a condition variable, not an atomic's own wait: under MinGW's GCC 12 that wait
  // now and then misses its wake-up and sleeps for good.
  std::mutex start_mutex;
  std::condition_variable started;
  bool all_there = false;
  const auto start_all = [&] {
    {
      const std::lock_guard lock(start_mutex);
      all_there = true;
    }
    started.notify_all();
  };
  auto work = [&](size_t worker) {
    {
      std::unique_lock lock(start_mutex);
      started.wait(lock, [&] { return all_there; });
    }
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        task(i, worker);
      } catch (...) {
        const std::lock_guard lock(failure_mutex);
        if (!failure) failure = std::current_exception();
        next = count;
      }
    }
  };
  const size_t workers = std::min<size_t>(threads, count);
  {
    std::vector<std::jthread> pool;
    pool.reserve(workers);
    {
      // However the making of threads ends, those made start: they do the work if one cannot be.
      const core::AtExit start(start_all);
      for (size_t i = 1; i < workers; ++i) pool.emplace_back(work, i);
    }
    work(0);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trazzo::formats::parquet
