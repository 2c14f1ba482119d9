#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "live/live_services.hpp"

namespace trazzo::live {

class LivePmuSource;

// The one thread "pmu_live_updater": at `pmu_refresh_hz` it turns every changed stream
// buffer into its sidebar file's table (creating the row the first time), hands the new
// tables of existing rows to the live plot refresh, runs the throttled recompute, and
// closes sources whose files have all been closed. It ends when no source is left.
class LiveUpdater {
 public:
  static constexpr double MAX_DUTY = 0.25;

  static LiveUpdater& instance();
  ~LiveUpdater();

  // Starts the thread unless it runs; any thread, any number of times.
  void ensure_running();
  // Ends the thread and waits for it (program exit); ensure_running starts it again.
  void stop_and_join();
  bool running() const;

  // One cycle over `sources`; the thread calls it, tests too.
  void tick(const std::vector<std::shared_ptr<LivePmuSource>>& sources);

  // The refresh period for a `pmu_refresh_hz` value: 1 / clamp(hz, 0.5, 30), NaN as 0.5 Hz.
  static double refresh_period(double hz);

 private:
  // Freed live data is handed back to the system once the refreshes have freed this much
  // since the last hand-back (or as much as the streams hold, when that is more): a refresh
  // frees the lines and pyramids of the one before in the arenas of the threads that made
  // them, and arrays that the window's rows left.
  static constexpr std::size_t TRIM_AFTER_BYTES = 64u << 20;

  LiveUpdater() = default;
  void loop();
  // Sleeps up to `seconds`; false when asked to stop meanwhile.
  bool sleep(double seconds);

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::thread thread_;
  bool alive_ = false;
  bool stop_ = false;

  std::mutex tick_lock_;  // one tick at a time, whoever calls it
  double last_recompute_ = 0.0;
  std::set<PlotCellId> pending_plots_;
  std::size_t released_at_trim_ = 0;  // live_memory_released() at the last hand-back
};

// A setting as a number: a number, or a text that reads as one; `fallback` otherwise.
double setting_number(const char* key, double fallback);

}  // namespace trazzo::live
