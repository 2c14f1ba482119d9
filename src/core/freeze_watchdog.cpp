#include "core/freeze_watchdog.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/thread_guard.hpp"

namespace trazzo::core {
namespace {

std::atomic<double>& heartbeat() {
  static std::atomic<double> value{monotonic_seconds()};
  return value;
}

// Start the heartbeat when the program loads, not when the watchdog first reads it.
[[maybe_unused]] const double program_start = heartbeat().load();

}  // namespace

void note_frame_loop_pass() { heartbeat().store(monotonic_seconds(), std::memory_order_relaxed); }
double last_frame_loop_pass() { return heartbeat().load(std::memory_order_relaxed); }

std::string freeze_header(const std::tm& local_time, double frame_loop_idle_s,
                          std::string_view callback_name, double callback_running_s) {
  return fmt::format(
      "\n=== freeze {:%Y-%m-%d %H:%M:%S}: frame loop idle {:.1f}s, callback '{}' running {:.1f}s "
      "===\n",
      local_time, frame_loop_idle_s, callback_name, callback_running_s);
}

FreezeWatchdog::FreezeWatchdog(Config config) : config_(std::move(config)) {}

FreezeWatchdog::~FreezeWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_requested_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool FreezeWatchdog::check() noexcept {
  try {
    const double main_stuck = config_.clock() - config_.heartbeat();
    const RunningCallback callback = config_.running_callback();
    const double callback_stuck = callback.ms / 1000.0;
    if (std::max(main_stuck, callback_stuck) < config_.threshold_s) {
      dumped_ = false;
      return false;
    }
    if (dumped_) return false;
    dumped_ = true;  // before writing, so that a failing write is not repeated for this freeze
    const std::tm now = fmt::localtime(std::time(nullptr));
    config_.dump(freeze_header(now, main_stuck, callback.name, callback_stuck));
    return true;
  } catch (...) {
    return false;
  }
}

void FreezeWatchdog::start() {
  thread_ = std::thread(guarded("freeze_watchdog", [this] {
    if (config_.on_thread_start) config_.on_thread_start();
    std::unique_lock lock(mutex_);
    while (!stop_requested_.wait_for(lock, config_.period, [this] { return stopping_; })) {
      lock.unlock();
      check();
      lock.lock();
    }
  }));
}

}  // namespace trazzo::core
