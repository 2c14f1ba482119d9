#pragma once
// The frame sampling monitor: once per pass of the frame loop it reads the viewport's metrics
// and, for each new frame, keeps a short history of whole-frame times, of the stall between
// frames and of when each was presented, plus the latest frame's split and geometry. While some
// display shows the numbers it also runs the plot census, at most every half second, a step a
// frame until it is done.
// Sampling reads a handful of numbers and never walks the item tree.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "gui/viewport.hpp"
#include "perf/callback_stats.hpp"
#include "perf/census.hpp"
#include "perf/snapshot.hpp"
#include "platform/thread.hpp"

namespace trazzo::perf {

inline constexpr std::size_t frame_history = 150;  // frames, not seconds
inline constexpr double scan_interval_s = 0.5;
// The frame rate counts the frames presented over the last this many seconds up to the latest.
inline constexpr double frame_rate_span_s = 1.0;

// A fixed-capacity history, oldest dropped; an append and a copy are each indivisible.
template <class T>
class History {
 public:
  explicit History(std::size_t capacity) : capacity_(capacity) {}
  void append(T value) {
    std::lock_guard lock(mutex_);
    if (values_.size() == capacity_) values_.pop_front();
    values_.push_back(std::move(value));
  }
  std::vector<T> copy() const {
    std::lock_guard lock(mutex_);
    return {values_.begin(), values_.end()};
  }

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<T> values_;
};

// A frame as it was presented: its number and when the monitor saw it.
struct Presented {
  std::int64_t frame = 0;
  double at = 0.0;
};

// Frames presented per second: those of the last `frame_rate_span_s` up to the latest over the
// time between the first of them and the latest; a lone frame after a pause counts over the
// pause. 0 with fewer than two frames.
double presented_rate(const std::vector<Presented>& presented);

class PerfMonitor {
 public:
  struct Services {
    std::function<double()> clock;       // monotonic seconds
    CallbackStats* callbacks = nullptr;  // the UI queue's statistics
    // One step of the census: the scan when the step ended it. Unset: nothing to count.
    std::function<std::optional<Scan>()> census;
    // (freezes, unfreezes, latest reason) of raster at rest over the last 5 s.
    std::function<std::tuple<int, int, std::string>()> raster_events;
    std::function<bool()> files_loading;
    std::function<std::vector<platform::LiveThread>()> threads;
  };
  // The UI clock (the age of the last frame and the census spacing are what the readout
  // shows), the program's callback statistics and thread list; no census yet.
  static Services default_services();

  PerfMonitor() : PerfMonitor(default_services()) {}
  explicit PerfMonitor(Services services);
  void set_services(Services services) { services_ = std::move(services); }

  // The frame loop, once per pass, after the frame if any. `metrics.frame` 0 means none yet.
  void tick(const gui::FrameMetrics& metrics);
  // The frame loop's pacing wait less the entries it ran: time the loop chose to sleep, which
  // is not stall.
  void note_idle(double seconds) { idle_since_frame_ += seconds; }

  // How many displays show the numbers (the counter and the window count one each).
  void set_consumers(int n) { consumers_.store(n < 0 ? 0 : n); }
  int consumers() const { return consumers_.load(); }
  // The frame count of the last sampled frame; -1 before the first. UI thread.
  std::int64_t last_frame() const { return last_frame_count_; }
  bool active() const { return consumers_.load() > 0; }

  // Every number of the readout as of now.
  Snapshot snapshot() const;

  // Whole-frame and stall times of the latest frames, seconds, oldest first.
  const History<double>& frames() const { return frames_; }
  const History<double>& stalls() const { return stalls_; }

  double now() const { return services_.clock(); }
  CallbackStats& callbacks() const;

 private:
  struct Latest {
    double events = 0, render = 0, present = 0;
    std::int64_t vertices = 0, indices = 0, windows = 0;
  };

  Services services_;
  History<double> frames_{frame_history};
  History<double> stalls_{frame_history};
  History<Presented> presented_{frame_history};
  double last_frame_end_ = 0.0;
  std::int64_t last_frame_count_ = -1;
  std::int64_t last_active_frame_ = -1;
  std::atomic<double> last_metrics_at_{0.0};
  std::atomic<int> consumers_{0};
  double next_scan_ = 0.0;
  bool census_under_way_ = false;
  std::atomic<std::shared_ptr<const Scan>> scan_;
  Latest latest_;
  mutable std::mutex latest_mutex_;
  double idle_since_frame_ = 0.0;
  double busy_at_frame_ = 0.0;
};

// The program's one monitor, and the frame loop's per-pass call.
PerfMonitor& monitor();
void tick(const gui::FrameMetrics& metrics);

// Times the frame loop's pacing wait for the monitor, less the UI-queue entries it ran.
class IdleScope {
 public:
  explicit IdleScope(PerfMonitor& monitor = perf::monitor());
  ~IdleScope();
  IdleScope(const IdleScope&) = delete;
  IdleScope& operator=(const IdleScope&) = delete;

 private:
  PerfMonitor& monitor_;
  double started_;
  double busy_before_;
};

}  // namespace trazzo::perf
