#include "perf/render_timing.hpp"

#include "core/freeze_watchdog.hpp"
#include "platform/thread.hpp"

namespace trazzo::perf {

void RenderTiming::note(double seconds, std::optional<double> cpu_seconds, double now) {
  const auto push = [](std::deque<double>& queue, double value) {
    if (queue.size() == render_records) queue.pop_front();
    queue.push_back(value);
  };
  push(walls, seconds);
  push(cpus, cpu_seconds.value_or(seconds));
  push(ends, now);
  ++count;
}

RenderTiming& render_timing() {
  static RenderTiming instance;
  return instance;
}

double thread_cpu() { return platform::thread_cpu_seconds(); }

void note_render_wall(double seconds, std::optional<double> cpu_seconds) {
  render_timing().note(seconds, cpu_seconds, core::monotonic_seconds());
}

}  // namespace trazzo::perf
