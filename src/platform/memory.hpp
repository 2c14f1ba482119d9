#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace trazzo::platform {

// Hands freed heap memory back to the operating system (malloc_trim on Linux, a working-set
// trim on Windows). True when the system released something.
bool trim_process_memory();

// Makes the heap hand every large block (a column, a pyramid level, a live table) back to the
// system when it is freed, instead of raising its threshold for such blocks as glibc does by
// itself: a program that replaces large arrays over and over (live streams) would otherwise
// keep the freed blocks in its arenas, and its memory would creep. It also holds the heap to a
// few arenas shared by all threads, where each thread would keep the pages it freed in one of
// its own, and grows the heap's end in steps of megabytes. Call it before threads start. No-op
// elsewhere.
void return_large_blocks_to_system();

// Makes the whole pages inside [data, data + bytes) resident and writable in one call, as a
// fill of fresh memory would one page fault at a time: a thread about to fill a large
// stretch of a fresh array spares the faults' entries into the system. The contents stay as
// they are. No-op where the system has no such call.
void prefault_for_writing(void* data, std::size_t bytes);

// Faults in the pages of [data, data + bytes), fresh memory whose contents do not matter, by
// writing a zero to each. Many threads at once do so faster than by prefault_for_writing, whose
// call holds the lock on all the process's maps for its whole stretch: a thread making a map
// meanwhile (a thread's stack, a large block) then waits, and every other thread behind it.
void fault_in_fresh(char* data, std::size_t bytes);

// Faults in the pages of fresh memory (allocated, never written) on all the pool's threads, each
// task a piece of every stretch, writing a zero to each page. The kernel hands out fresh pages
// far faster so than one thread a stretch, whether it faults them or makes them resident in
// one call (176 MB of columns: 10 ms against 50 ms on 16 cores).
void fault_in_together(std::span<const std::span<char>> fresh);

// The high-water mark of this process's resident memory in MiB (0 where the system does not
// tell). Unlike getrusage's, it starts anew at exec, so a parent's footprint does not leak in.
double peak_resident_mb();
// This process's resident memory now, in MiB (0 where the system does not tell).
double resident_mb();

// Called after large loads (a run of the file loading worker, a workspace load); it only logs
// "GC: 0 objects frozen": C++ objects are freed when their last owner lets go, so there is no
// cycle collector whose survivors could be exempted.
void freeze_long_lived();

// Trims memory once, a delay after the last of a burst of requests: a request made while one
// is pending shares it. The trims run on the thread "memory_cleanup".
class MemoryCleanup {
 public:
  explicit MemoryCleanup(
      std::function<void()> trim = [] { trim_process_memory(); },
      std::chrono::milliseconds delay = std::chrono::seconds(1));
  ~MemoryCleanup();
  MemoryCleanup(const MemoryCleanup&) = delete;
  MemoryCleanup& operator=(const MemoryCleanup&) = delete;

  void schedule();
  // The same, due after `delay` instead: a pending trim due later comes forward.
  void schedule(std::chrono::milliseconds delay);

 private:
  void run();

  std::function<void()> trim_;
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> due_;
  bool stopping_ = false;
  std::thread thread_;
};

// Schedules a trim one second from now on the process's one MemoryCleanup (after file closes).
void schedule_memory_cleanup();
// Schedules a trim at once on that MemoryCleanup: for work that has just ended and freed much.
void trim_memory_now();

}  // namespace trazzo::platform
