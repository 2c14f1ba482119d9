#include "platform/memory.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "core/logging.hpp"
#include "core/thread_guard.hpp"
#include "platform/thread.hpp"

#ifdef _WIN32
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace trazzo::platform {

namespace {

// A line of /proc/self/status in MiB, such as VmHWM or VmRSS.
double status_mb([[maybe_unused]] std::string_view key) {
#ifdef __linux__
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == ':')
      return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
#endif
  return 0;
}

}  // namespace

double peak_resident_mb() { return status_mb("VmHWM"); }

double resident_mb() { return status_mb("VmRSS"); }

void prefault_for_writing([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page - 1) & ~(page - 1);
  const std::uintptr_t end = (start + bytes) & ~(page - 1);
  // Only a speed-up: where the system refuses (a kernel before 5.14), the fill faults as ever.
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#endif
}

void fault_in_fresh(char* data, std::size_t bytes) {
  // Each page's first byte in the stretch, whatever the system's page size: 4 KiB is the least.
  constexpr std::uintptr_t page = 4096;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  for (std::uintptr_t at = start; at < start + bytes; at = (at & ~(page - 1)) + page)
    *reinterpret_cast<volatile char*>(at) = 0;
}

void fault_in_together(std::span<const std::span<char>> fresh) {
  constexpr std::size_t piece = 64 * 1024;
  std::size_t longest = 0;
  for (const std::span<char> memory : fresh) longest = std::max(longest, memory.size());
  // Split over the stretches too, so that many short ones (a wide table of few rows) spread.
  const tbb::blocked_range2d<std::size_t> pieces(0, (longest + piece - 1) / piece, 0, fresh.size());
  tbb::parallel_for(pieces, [&](const tbb::blocked_range2d<std::size_t>& range) {
    for (std::size_t k = range.rows().begin(); k < range.rows().end(); ++k)
      for (std::size_t m = range.cols().begin(); m < range.cols().end(); ++m) {
        const std::span<char> memory = fresh[m];
        if (k * piece < memory.size())
          fault_in_fresh(memory.data() + k * piece, std::min(piece, memory.size() - k * piece));
      }
  });
}

void return_large_blocks_to_system() {
#if defined(__linux__) && defined(__GLIBC__)
  // glibc's own starting threshold; setting it keeps it there. The heap's top is trimmed only
  // past a generous slack, so that small blocks freed and taken again every frame do not move
  // the heap's end to and fro. It grows in long steps too: each move of its end takes the
  // address space's lock, which waits for every other thread's mapping or page fault under way
  // (on a busy machine, of threads that are not running), and a frame that drew many new lines
  // moved it dozens of times.
  // A few heaps for every thread instead of one per thread: the pool's, the renderer's and the
  // workers' threads (dozens) each kept the pages of what they had freed in a heap of their
  // own, which under a live stream came to several times the data they held.
  constexpr int large_block_bytes = 128 * 1024;
  constexpr int top_slack_bytes = 32 * 1024 * 1024;
  constexpr int top_growth_bytes = 8 * 1024 * 1024;
  constexpr int heaps = 2;
  mallopt(M_MMAP_THRESHOLD, large_block_bytes);
  mallopt(M_TRIM_THRESHOLD, top_slack_bytes);
  mallopt(M_TOP_PAD, top_growth_bytes);
  mallopt(M_ARENA_MAX, heaps);
#endif
}

bool trim_process_memory() {
  // No cycle collector runs here: every object is freed by its owner.
  core::debug_logger().debug("GC collected 0 objects before memory trim");
#ifdef _WIN32
  if (!SetProcessWorkingSetSizeEx(GetCurrentProcess(), static_cast<SIZE_T>(-1),
                                  static_cast<SIZE_T>(-1), QUOTA_LIMITS_HARDWS_MIN_DISABLE)) {
    core::error_logger().error("SetProcessWorkingSetSizeEx failed with error code: {}",
                               GetLastError());
    return false;
  }
  core::debug_logger().debug("Windows memory trim successful");
  return true;
#elif defined(__linux__) && defined(__GLIBC__)
  if (malloc_trim(0) != 0) {
    core::debug_logger().debug("Linux malloc_trim successful");
    return true;
  }
  core::debug_logger().debug("Linux malloc_trim returned 0 (no memory released)");
  return false;
#elif defined(__APPLE__)
  core::debug_logger().debug("Memory trim not available on macOS, GC only");
  return true;
#else
  core::debug_logger().warning("Memory trim not implemented for this system");
  return false;
#endif
}

void freeze_long_lived() { core::debug_logger().debug("GC: 0 objects frozen"); }

MemoryCleanup::MemoryCleanup(std::function<void()> trim, std::chrono::milliseconds delay)
    : trim_(std::move(trim)), delay_(delay), thread_([this] {
        set_current_thread_name("memory_cleanup");
        core::run_thread_body("memory_cleanup", [this] { run(); });
      }) {}

MemoryCleanup::~MemoryCleanup() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MemoryCleanup::schedule() { schedule(delay_); }

void MemoryCleanup::schedule(std::chrono::milliseconds delay) {
  {
    std::lock_guard lock(mutex_);
    const auto due = std::chrono::steady_clock::now() + delay;
    if (due_ && *due_ <= due) return;  // the pending trim serves this request too
    due_ = due;
  }
  changed_.notify_all();
}

void MemoryCleanup::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!due_) {
      changed_.wait(lock);
      continue;
    }
    if (const auto due = *due_; std::chrono::steady_clock::now() < due) {
      changed_.wait_until(lock, due);  // or until a request brings the trim forward
      continue;
    }
    due_.reset();
    lock.unlock();
    try {
      trim_();
    } catch (...) {
      core::error_logger().exception("Memory cleanup failed");
    }
    lock.lock();
  }
}

namespace {
MemoryCleanup& process_cleanup() {
  static MemoryCleanup cleanup;
  return cleanup;
}
}  // namespace

void schedule_memory_cleanup() { process_cleanup().schedule(); }

void trim_memory_now() { process_cleanup().schedule(std::chrono::milliseconds(0)); }

}  // namespace trazzo::platform
