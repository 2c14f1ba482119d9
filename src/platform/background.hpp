#pragma once
// Background work: the threads that load and parse files, build pyramids and downsample run
// below the UI thread's priority, so that while they keep every core busy the frames the user
// sees (and a software renderer's own threads, which the UI thread starts) get the cores first.
// Threads started by a background thread are background threads too.

#include <cstddef>
#include <functional>

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

namespace trazzo::platform {

// Normal priority is the one the program was started with: a program started by `nice` runs its
// window at that priority and its background work below it.
// Lowers the calling thread's scheduling priority below normal (as far as the system's lowest
// allows); a thread already lower keeps its own. The system lets no ordinary thread raise it
// again.
void lower_current_thread_priority();
// Whether the calling thread runs below normal priority.
bool current_thread_is_background();
// Whether there is a priority below normal: not for a program started at the system's lowest.
bool below_normal_priority_available();

// Lowers the priority of each parallel-loop worker that joins the work of `arena`, or of the
// calling thread's own loops (default), while the observer lives. Workers are shared by every
// arena: a worker lowered here stays lowered when it later helps another thread's loops.
class BackgroundWorkers final : public tbb::task_scheduler_observer {
 public:
  BackgroundWorkers();
  explicit BackgroundWorkers(tbb::task_arena& arena);
  ~BackgroundWorkers() override;
  BackgroundWorkers(const BackgroundWorkers&) = delete;
  BackgroundWorkers& operator=(const BackgroundWorkers&) = delete;

  void on_scheduler_entry(bool is_worker) override;
};

// At most this many threads run the work of one call of for_each_in_foreground at once.
inline constexpr std::size_t foreground_threads = 8;

// Runs `work(i)` for i in [0, count) on the calling thread, which runs item 0 itself, and the
// program's foreground helper threads, which run at normal priority: for what the picture the user
// waits for is made of, which a busy machine would hold up in the background. Parallel loops within
// `work` stay among these threads, in an arena of theirs: the task scheduler's workers may run in
// the background, and a loop waiting for a part that a busy machine holds up on one of them would
// wait as long. A thread that finds no item left leaves: the loops of the items still running share
// out their parts among the threads running them. Rethrows the first exception `work` threw, once
// every item has ended. Not to be called from within `work`.
void for_each_in_foreground(std::size_t count, const std::function<void(std::size_t)>& work);

// Makes the calling thread background work for the rest of its life: lowers its priority and,
// through an observer of its own, that of the workers that join its parallel loops. Calling it
// again changes nothing.
void run_current_thread_in_background();

}  // namespace trazzo::platform
