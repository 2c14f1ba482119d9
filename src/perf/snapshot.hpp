#pragma once
// One sample of every number the performance readout shows. The diagnosis, the menu-bar
// counter and the Performance window read only this record, never the monitor's internals.

#include <cstdint>
#include <string>
#include <vector>

#include "perf/census.hpp"
#include "platform/thread.hpp"

namespace trazzo::perf {

inline constexpr double slow_frame_s = 0.01818181818181818;  // 1/55 s
inline constexpr int default_target_fps = 120;

struct Snapshot {
  double fps = 0.0;       // frames presented per second, over the last second of frames
  double frame_ms = 0.0;  // mean whole-frame time
  double frame_ms_worst = 0.0;
  double events_ms = 0.0;  // of the latest frame
  double render_ms = 0.0;
  double present_ms = 0.0;
  double stall_ms = 0.0;         // mean time lost between frames outside them
  std::int64_t slow_frames = 0;  // frames longer than slow_frame_s
  std::int64_t frames_counted = 0;
  std::int64_t vertices = 0;  // of the latest frame
  std::int64_t indices = 0;
  std::int64_t windows = 0;
  double metrics_age = 0.0;  // seconds since a new frame was seen
  std::int64_t frame_number = 0;
  // The last frame drawn for more than settling the one before (FrameMetrics::settles).
  std::int64_t active_frame_number = 0;
  // From the last census.
  std::int64_t plots = 0;
  std::int64_t live_lines = 0;
  std::int64_t parked_lines = 0;
  std::int64_t scatters = 0;
  std::int64_t points = 0;
  std::int64_t all_points = 0;
  std::int64_t frozen_plots = 0;
  std::int64_t zombie_lines = 0;
  // Raster at rest over the last 5 s.
  std::int64_t bakes = 0;
  std::int64_t unfreezes = 0;
  std::string unfreeze_reason;
  std::int64_t overlay_items = 0;
  std::int64_t handlers = 0;
  double scan_ms = 0.0;
  Census census;
  // The callback thread (the UI queue).
  std::int64_t cb_queued = 0;
  std::int64_t cb_running = 0;
  double cb_busy = 0.0;
  double cb_rate = 0.0;
  std::string cb_worst_name;
  double cb_worst_ms = 0.0;
  std::string cb_current_name;
  double cb_current_ms = 0.0;
  std::vector<std::string> workers;
  bool loading_files = false;
  bool raster_enabled = true;
  std::int64_t target_fps = default_target_fps;
};

// The worker threads worth naming: every live thread but the main one, by name in start
// order, the unnamed ones folded into one last entry "<n> unnamed worker(s)". Unnamed are the
// default names "Thread-", "asyncio_" and "ThreadPoolExecutor" begin with, and the program's
// own name, which a thread started without a name of its own carries.
std::vector<std::string> interesting_threads(const std::vector<platform::LiveThread>& threads);

// The preferences the snapshot reads: "raster_at_rest" as a truth value (default true) and
// "frame_rate" as whole frames per second (default 120).
bool raster_at_rest_preference();
std::int64_t frame_rate_preference();

}  // namespace trazzo::perf
