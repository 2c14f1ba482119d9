#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <ctime>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/clock.hpp"

namespace trazzo::core {

// A frame loop pass or a UI-queue entry that takes this long counts as a freeze.
inline constexpr double freeze_dump_after_s = 5.0;

// The frame loop calls this at the start of every pass; the watchdog reads it. Until the first
// pass it holds the time the program started, so a slow start-up counts as a freeze too.
void note_frame_loop_pass();
double last_frame_loop_pass();

// The UI-queue entry that has been running longest right now; empty name and 0 when none runs.
// The name is held in place, cut to its first max_name_bytes bytes (at a whole UTF-8 character),
// so that the watchdog reads it without the heap: the frozen thread may hold the heap's lock.
struct RunningCallback {
  static constexpr std::size_t max_name_bytes = 128;

  RunningCallback() = default;
  RunningCallback(std::string_view name, double ms) noexcept;

  std::string_view name() const noexcept { return {name_.data(), name_size_}; }
  double ms = 0.0;

 private:
  std::array<char, max_name_bytes> name_{};
  std::size_t name_size_ = 0;
};

// Room for a freeze header with the longest callback name.
using FreezeHeaderBuffer = std::array<char, 128 + RunningCallback::max_name_bytes>;

// "\n=== freeze 2025-03-04 14:03:27: frame loop idle 6.0s, callback 'x' running 0.0s ===\n",
// written into `buffer` without allocating (cut at its end); returns the text written.
std::string_view freeze_header(FreezeHeaderBuffer& buffer, const std::tm& local_time,
                               double frame_loop_idle_s, std::string_view callback_name,
                               double callback_running_s);

// Watches the frame loop and the UI queue and writes one dump per freeze: after the first
// check that finds either stuck for the threshold or longer, nothing more until a check finds
// both healthy again. A check asks nothing of the heap, from reading the running callback to
// calling the dump, so that a thread frozen inside the allocator still gets its freeze log.
class FreezeWatchdog {
 public:
  struct Config {
    std::function<double()> clock = monotonic_seconds;
    std::function<double()> heartbeat = last_frame_loop_pass;
    std::function<RunningCallback()> running_callback = [] { return RunningCallback{}; };
    // Writes the header and then the stacks of all threads; must not allocate either.
    std::function<void(std::string_view header)> dump;
    double threshold_s = freeze_dump_after_s;
    std::chrono::milliseconds period{1000};
    // Called first on the watchdog thread (for instance to give it an OS thread name).
    std::function<void()> on_thread_start;
  };

  // Reads the local time once, so that the C library has loaded the time zone before a freeze.
  explicit FreezeWatchdog(Config config);
  ~FreezeWatchdog();
  FreezeWatchdog(const FreezeWatchdog&) = delete;
  FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

  // One check; true when it wrote a dump. Errors of a check are swallowed.
  bool check() noexcept;
  // Checks once per period on the thread "freeze_watchdog" until destroyed.
  void start();

 private:
  Config config_;
  bool dumped_ = false;
  std::mutex mutex_;
  std::condition_variable stop_requested_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace trazzo::core
