#pragma once
// How long each rendered frame took, in wall time and in CPU time of the main thread: the
// frame loop reports every render here. The latest 600 reports are kept for inspection.

#include <cstdint>
#include <deque>
#include <optional>

namespace trazzo::perf {

inline constexpr std::size_t render_records = 600;

struct RenderTiming {
  std::deque<double> walls;  // seconds of each reported render
  std::deque<double> cpus;   // the main thread's CPU seconds of it (the wall time when unknown)
  std::deque<double> ends;   // monotonic clock when the report came
  std::uint64_t count = 0;   // reports since the start, never capped

  void note(double seconds, std::optional<double> cpu_seconds, double now);
};

// The frame loop's records (main thread only).
RenderTiming& render_timing();

// CPU seconds of the calling thread; only differences on one thread mean something.
double thread_cpu();
void note_render_wall(double seconds, std::optional<double> cpu_seconds = std::nullopt);

}  // namespace trazzo::perf
