#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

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
// The threads are the process's pool's, there already: a thread made for each read took longer
// to make than a small read's decoding, and under load the last of the 16 a large read made
// began 20-30 ms after the first (each waited for the lock on the process's maps, held by the
// threads already at work making their memory resident).
template <class Task>
void parallel_for(size_t count, unsigned threads, Task&& task) {
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  auto work = [&](size_t worker) {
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
  if (workers <= 1) {
    work(0);
  } else {
    // One pool task for each worker, which takes indices until none is left. Isolated: a
    // thread waiting here for the others takes no task from outside meanwhile, which could
    // wait in turn for something that this read holds (a column's once-only fill).
    tbb::this_task_arena::isolate(
        [&] { tbb::parallel_for(size_t{0}, workers, work, tbb::simple_partitioner{}); });
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trazzo::formats::parquet
