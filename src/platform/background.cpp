#include "platform/background.hpp"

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
// The nice value of background threads: the UI thread's share of a busy core is about ten
// times theirs.
constexpr int background_nice = 10;

// Linux keeps a nice value per thread, addressed by the thread's id.
id_t current_thread_id() { return static_cast<id_t>(syscall(SYS_gettid)); }

int current_nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, current_thread_id());
  return errno == 0 ? nice : 0;
}
#endif

}  // namespace

void lower_current_thread_priority() {
#ifdef _WIN32
  if (GetThreadPriority(GetCurrentThread()) > THREAD_PRIORITY_BELOW_NORMAL)
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#else
  const int nice = current_nice();
  if (nice < background_nice) setpriority(PRIO_PROCESS, current_thread_id(), background_nice);
#endif
}

bool current_thread_is_background() {
#ifdef _WIN32
  return GetThreadPriority(GetCurrentThread()) < THREAD_PRIORITY_NORMAL;
#else
  return current_nice() > 0;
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

void run_current_thread_in_background() {
  lower_current_thread_priority();
  thread_local BackgroundWorkers workers;
}

}  // namespace trazzo::platform
