#pragma once
// How occupied the UI queue, the program's callback thread, is: the backlog, the share of the
// last few seconds spent running entries, the completion rate, the slowest recent entry and
// the entry running now. Fed by the UI queue's instrumentation for every entry, whether or not
// a readout is shown; read by the performance readout and the freeze watchdog.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/freeze_watchdog.hpp"

namespace trazzo::perf {

inline constexpr double callback_window_s = 5.0;  // the sliding window summary reports on
inline constexpr std::size_t callback_records = 512;
// What current() names when it can't take the statistics' lock in time.
inline constexpr std::string_view callback_stats_unreadable =
    "(unknown: the UI thread holds the callback statistics)";

struct CallbackSummary {
  std::int64_t queued = 0;  // waiting behind the running ones
  std::int64_t running = 0;
  double busy_fraction = 0;  // 0 to 1 over the window
  double calls_per_s = 0;
  std::string worst_name;  // longest completed entry in the window
  double worst_ms = 0;
  std::string current_name;  // running entry with the greatest elapsed time
  double current_ms = 0;
  bool operator==(const CallbackSummary&) const = default;
};

class CallbackStats {
 public:
  using Clock = std::function<double()>;  // monotonic seconds
  explicit CallbackStats(Clock clock);
  CallbackStats();

  // Any thread, once per entry handed to the queue.
  void note_submit();
  // The thread that runs the entry, right before and right after it; end takes begin's token
  // and is called once per begin, also when the entry throws.
  std::uint64_t begin(std::string name);
  void end(std::uint64_t token);

  // Any thread. Drops the records that have left the window.
  CallbackSummary summary();
  // Any thread, without allocating (the freeze watchdog reads it): the running entry with the
  // greatest elapsed time, its name cut to fit; none when nothing runs. Waits at most 100 ms
  // for the lock, which a thread frozen while it records an entry keeps, and then names
  // callback_stats_unreadable.
  core::RunningCallback current() const;
  // Seconds of completed entries since the start: the frame monitor keeps them out of the stall.
  double busy_total() const;

 private:
  struct Record {
    double ended = 0;
    double duration = 0;
    std::string name;
  };
  struct InFlight {
    std::uint64_t token = 0;
    std::string name;
    double started = 0;
  };

  Clock clock_;
  mutable std::timed_mutex mutex_;
  std::uint64_t submitted_ = 0;
  std::uint64_t finished_ = 0;
  std::uint64_t running_ = 0;
  std::deque<Record> recent_;
  std::vector<InFlight> in_flight_;  // in begin order
  std::uint64_t seq_ = 0;
  double busy_total_ = 0;
};

// The program's one set of statistics.
CallbackStats& callback_stats();

}  // namespace trazzo::perf
