#include "perf/callback_stats.hpp"

#include <algorithm>
#include <chrono>

namespace trazzo::perf {
namespace {
constexpr std::chrono::milliseconds current_lock_wait{100};
}  // namespace

CallbackStats::CallbackStats(Clock clock) : clock_(std::move(clock)) {}

CallbackStats::CallbackStats() : CallbackStats(core::monotonic_seconds) {}

void CallbackStats::note_submit() {
  std::lock_guard lock(mutex_);
  ++submitted_;
}

std::uint64_t CallbackStats::begin(std::string name) {
  std::lock_guard lock(mutex_);
  const std::uint64_t token = ++seq_;
  ++running_;
  // Read under the lock, so start times never decrease in token order.
  in_flight_.push_back({token, std::move(name), clock_()});
  return token;
}

void CallbackStats::end(std::uint64_t token) {
  const double now = clock_();
  std::lock_guard lock(mutex_);
  if (running_ > 0) --running_;
  ++finished_;
  const auto it = std::find_if(in_flight_.begin(), in_flight_.end(),
                               [&](const auto& f) { return f.token == token; });
  if (it == in_flight_.end()) return;
  const double duration = now - it->started;
  if (recent_.size() == callback_records) recent_.pop_front();
  recent_.push_back({now, duration, std::move(it->name)});
  busy_total_ += duration;
  in_flight_.erase(it);
}

CallbackSummary CallbackStats::summary() {
  const double now = clock_();
  const double cutoff = now - callback_window_s;
  CallbackSummary out;
  double busy = 0;
  double current_elapsed = 0;
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    while (!recent_.empty() && recent_.front().ended < cutoff) recent_.pop_front();
    double worst = 0;
    for (const auto& record : recent_) {
      busy += record.duration;
      if (record.duration > worst) {
        worst = record.duration;
        out.worst_name = record.name;
      }
    }
    count = recent_.size();
    out.worst_ms = worst * 1000.0;
    const auto waiting = static_cast<std::int64_t>(submitted_) -
                         static_cast<std::int64_t>(finished_) - static_cast<std::int64_t>(running_);
    out.queued = std::max<std::int64_t>(0, waiting);
    out.running = static_cast<std::int64_t>(running_);
    for (const auto& flight : in_flight_) {
      const double elapsed = now - flight.started;
      if (elapsed > current_elapsed) {
        current_elapsed = elapsed;
        out.current_name = flight.name;
      }
    }
  }
  busy += current_elapsed;
  out.busy_fraction = std::min(1.0, busy / callback_window_s);
  out.calls_per_s = static_cast<double>(count) / callback_window_s;
  out.current_ms = current_elapsed * 1000.0;
  return out;
}

core::RunningCallback CallbackStats::current() const {
  const std::unique_lock lock(mutex_, current_lock_wait);
  if (!lock) return {callback_stats_unreadable, 0.0};
  if (in_flight_.empty()) return {};
  // Entries start in begin order, so the first one in flight has run longest. The time is read
  // under the lock, as begin reads it: an entry begun while this waited started before it.
  const InFlight& longest = in_flight_.front();
  return {longest.name, (clock_() - longest.started) * 1000.0};
}

double CallbackStats::busy_total() const {
  std::lock_guard lock(mutex_);
  return busy_total_;
}

CallbackStats& callback_stats() {
  static CallbackStats instance;
  return instance;
}

}  // namespace trazzo::perf
