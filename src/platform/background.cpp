#include "platform/background.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <tbb/task_arena.h>

#include "core/thread_pool.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace trazzo::platform {
namespace {

#ifndef _WIN32
// How much nicer background threads are than the process was started: the UI thread's share of
// a busy core is about ten times theirs.
constexpr int background_nice_step = 10;
// The nicest value Linux gives a thread.
constexpr int lowest_priority_nice = 19;

// Linux keeps a nice value per thread, addressed by the thread's id.
id_t current_thread_id() { return static_cast<id_t>(syscall(SYS_gettid)); }

int current_nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, current_thread_id());
  return errno == 0 ? nice : 0;
}

// The nice value the program was started with (by `nice`, say), read on the main thread as the
// program loads: the UI thread's priority, which background work is lowered from.
const int started_nice = current_nice();

int background_nice() {
  return std::min(started_nice + background_nice_step, lowest_priority_nice);
}
#endif

// The observers that lower the workers joining background threads' own loops, one for each
// background thread alive. Not thread_locals: a MinGW program frees a thread's thread_local
// storage before it runs their destructors, so an observer's destructor ran on freed memory
// (and crashed the program now and then as a loading thread ended). An observer outlives its
// thread: the task scheduler detaches the observers of a thread's implicit arena once that
// arena ends, and the next background thread reuses one so detached. Never destroyed, as
// threads may still end while the process exits.
class ThreadObservers {
 public:
  static ThreadObservers& instance() {
    static auto* observers = new ThreadObservers;
    return *observers;
  }

  // Attaches an observer to the calling thread's implicit arena.
  void observe_current_thread() {
    std::lock_guard lock(mutex_);
    for (const auto& observer : observers_) {
      if (!observer->is_observing()) {
        observer->observe(true);
        return;
      }
    }
    observers_.push_back(std::make_unique<BackgroundWorkers>());
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<BackgroundWorkers>> observers_;
};

}  // namespace

void lower_current_thread_priority() {
#ifdef _WIN32
  if (GetThreadPriority(GetCurrentThread()) > THREAD_PRIORITY_BELOW_NORMAL)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  if (current_nice() < background_nice())
    setpriority(PRIO_PROCESS, current_thread_id(), background_nice());
#endif
}

bool current_thread_is_background() {
#ifdef _WIN32
  return GetThreadPriority(GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
#else
  return current_nice() > started_nice;
#endif
}

bool below_normal_priority_available() {
#ifdef _WIN32
  return true;
#else
  return background_nice() > started_nice;
#endif
}

BackgroundWorkers::BackgroundWorkers() { observe(true); }

BackgroundWorkers::BackgroundWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) {
  observe(true);
}

BackgroundWorkers::~BackgroundWorkers() { observe(false); }

void BackgroundWorkers::on_scheduler_entry(bool is_worker) {
  if (is_worker) lower_current_thread_priority();
}

void for_each_in_foreground(std::size_t count, const std::function<void(std::size_t)>& work) {
  if (count == 0) return;
  constexpr std::size_t threads = foreground_threads;
  static core::ThreadPool helpers("foreground", threads - 1);
  std::atomic<std::size_t> next{1};  // the first item is the caller's
  std::mutex mutex;
  std::exception_ptr failed;
  const auto run = [&](std::size_t i) {
    try {
      work(i);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  // A thread that finds no item left leaves the arena; those still running items go on with
  // their loops' parts among themselves.
  const auto take_part = [&] {
    for (std::size_t i = next++; i < count; i = next++) run(i);
  };
  tbb::task_arena arena(static_cast<int>(threads), static_cast<unsigned>(threads));
  // Not a std::latch: the MinGW build of libstdc++ 12, which has no futex, looks at a latch's
  // count before it takes the lock of the condition variable it sleeps on, and a count_down
  // signals that variable without the lock. A count_down between the two was lost, and the
  // Windows program hung now and then within a few hundred calls (more often when the items
  // ran loops, which make the helpers end together as the caller starts to wait).
  std::condition_variable all_left;
  // No more helpers than items: one with nothing to take would only be woken to leave.
  std::size_t helpers_in = std::min(threads, count) - 1;
  for (std::size_t k = 0, helpers_out = helpers_in; k < helpers_out; ++k) {
    helpers.submit([&] {
      arena.execute(take_part);
      std::lock_guard lock(mutex);
      if (--helpers_in == 0) all_left.notify_one();
    });
  }
  arena.execute([&] {
    run(0);
    take_part();
  });
  std::unique_lock lock(mutex);
  all_left.wait(lock, [&] { return helpers_in == 0; });  // the helpers use what lives here
  if (failed) std::rethrow_exception(failed);
}

void run_current_thread_in_background() {
  lower_current_thread_priority();
  thread_local bool observed = false;  // trivially destroyed
  if (!std::exchange(observed, true)) ThreadObservers::instance().observe_current_thread();
}

}  // namespace trazzo::platform
