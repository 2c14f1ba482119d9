#pragma once

// The fresh memory of a read's columns, made resident by the read's threads as they decode.
//
// Clearing the fresh memory of the columns is a large share of a load, and the system clears it
// slower on all threads at once than on a few, which then contend for its lists of free pages.
// So the columns decode one after the other, each made resident while the columns a few places
// before it decode: a few threads clear memory while the others decode. A column's memory comes
// before its chunks in the order that the threads take the work, and a chunk whose column is not
// resident yet helps with it, a stripe at a time, before it is put aside. The widest go first:
// the last columns' memory, which the end of the read may wait for, is then the least.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "formats/parquet/column.hpp"
#include "formats/parquet/read_plan.hpp"

namespace trazzo::formats::parquet {

// One step of a read's work: making part of a column's memory resident, or decoding a chunk.
struct ScheduledWork {
  bool memory;
  size_t index;  // of the column made resident, else of the task
};

// Puts `tasks` in the order their columns decode (the widest first, each column's chunks in
// row order) and returns the work of the read, each column's memory a few columns ahead of its
// chunks. `columns` are the read's columns, of `rows` rows each once read.
std::vector<ScheduledWork> schedule_work(const std::vector<Column>& columns, size_t rows,
                                         std::vector<ChunkTask>& tasks);

class FreshColumns {
 public:
  // Takes the room of `rows` values of each column but those of byte arrays, which start
  // empty; a float or double column may take an array kept from an earlier read.
  FreshColumns(std::vector<Column>& columns, size_t rows);

  // Runs `schedule` on `threads` threads: `decode(task, worker)` for each of `tasks`, once its
  // column is resident and sized, `worker` in [0, threads) naming the thread. Rethrows the first
  // failure, after which the threads take no more work.
  void run(std::span<const ChunkTask> tasks, std::span<const ScheduledWork> schedule,
           unsigned threads, const std::function<void(size_t task, size_t worker)>& decode);

 private:
  // Stripes aligned to their size, so that no page is split between two.
  struct Room {
    uintptr_t first = 0, end = 0;  // addresses
    size_t stripes = 0;
    std::atomic<size_t> taken{0}, resident{0};
  };

  bool make_stripe_resident(size_t c);

  std::vector<Column>& columns_;
  size_t rows_;
  std::vector<Room> rooms_;
  // A mutex and a condition variable, not an atomic's own wait: under MinGW's GCC 12 that wait
  // now and then misses its wake-up and sleeps for good.
  std::vector<bool> resident_;
  std::mutex resident_mutex_;
  std::condition_variable made_resident_;
};

}  // namespace trazzo::formats::parquet
