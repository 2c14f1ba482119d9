#include "core/freeze_watchdog.hpp"

#include <algorithm>
#include <atomic>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/system_time.hpp"
#include "core/thread_guard.hpp"

namespace trazzo::core {
namespace {

std::atomic<double>& heartbeat() {
  static std::atomic<double> value{monotonic_seconds()};
  return value;
}

// Start the heartbeat when the program loads, not when the watchdog first reads it.
[[maybe_unused]] const double program_start = heartbeat().load();

bool utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Zeroed when the time can't be represented.
std::tm local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!local_time(&now, &local)) local = {};
  return local;
}

}  // namespace

void note_frame_loop_pass() { heartbeat().store(monotonic_seconds(), std::memory_order_relaxed); }
double last_frame_loop_pass() { return heartbeat().load(std::memory_order_relaxed); }

RunningCallback::RunningCallback(std::string_view name, double ms) noexcept : ms(ms) {
  std::size_t size = std::min(name.size(), name_.size());
  if (size < name.size()) {
    while (size > 0 && utf8_continuation(name[size])) --size;
  }
  std::copy_n(name.data(), size, name_.data());
  name_size_ = size;
}

std::string_view freeze_header(FreezeHeaderBuffer& buffer, const std::tm& local_time,
                               double frame_loop_idle_s, std::string_view callback_name,
                               double callback_running_s) {
  const auto written = fmt::format_to_n(
      buffer.data(), buffer.size(),
      "\n=== freeze {:%Y-%m-%d %H:%M:%S}: frame loop idle {:.1f}s, callback '{}' running {:.1f}s "
      "===\n",
      local_time, frame_loop_idle_s, callback_name, callback_running_s);
  return {buffer.data(), std::min(written.size, buffer.size())};
}

FreezeWatchdog::FreezeWatchdog(Config config) : config_(std::move(config)) { local_time_now(); }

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
    FreezeHeaderBuffer header;
    config_.dump(
        freeze_header(header, local_time_now(), main_stuck, callback.name(), callback_stuck));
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
