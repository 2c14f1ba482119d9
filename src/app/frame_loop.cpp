#include "app/frame_loop.hpp"

#include <cmath>

#include "core/freeze_watchdog.hpp"
#include "gui/context.hpp"
#include "gui/toasts.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_hud.hpp"
#include "perf/render_timing.hpp"
#include "sidebar/virtual_list.hpp"

namespace trazzo::app {

int frame_rate_from_setting(const nlohmann::ordered_json& value) {
  if (!value.is_number() || value.is_boolean()) return static_cast<int>(default_frame_rate);
  const double rate = std::trunc(value.get<double>());
  if (!std::isfinite(rate) || rate < 1 || rate > 10000) return static_cast<int>(default_frame_rate);
  return static_cast<int>(rate);
}

std::function<void()> program_pass_work(gui::Viewport& viewport) {
  return [&viewport] {
    perf::tick(viewport.metrics());
    perf::update();
    gui::toasts().tick();
  };
}

FrameLoop::FrameLoop(gui::Context& context, int frame_rate, FrameLoopHooks hooks)
    : context_(context),
      period_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frame_rate))),
      hooks_(std::move(hooks)) {}

void FrameLoop::pass() {
  gui::Viewport& viewport = context_.viewport();
  gui::UiQueue& queue = context_.queue();
  const auto pass_start = Clock::now();
  core::note_frame_loop_pass();
  const bool has_events = viewport.wait_events(0.0);
  queue.run_pending();
  bool rendered = true;
  if (has_events && !viewport.closed()) {
    const double wall_start = core::monotonic_seconds();
    const double cpu_start = perf::thread_cpu();
    rendered = sidebar::render_frame_with_ticks(viewport);
    if (rendered) {
      const double wall = core::monotonic_seconds() - wall_start;
      perf::note_render_wall(wall, perf::thread_cpu() - cpu_start);
    }
    queue.run_pending();  // the events the frame queued
    if (rendered && !presented_once_) {
      presented_once_ = true;
      if (hooks_.first_frame_presented) hooks_.first_frame_presented();
    }
    if (startup_frames_ < startup_retrieval_frames && ++startup_frames_ == startup_retrieval_frames)
      viewport.set_retrieve_framebuffer(false);
  }
  if (hooks_.every_pass) hooks_.every_pass();
  if (has_events && !rendered) return;
  perf::IdleScope idle;  // pacing, not stall
  if (has_events || !viewport.wait_for_input) {
    queue.wait_and_run_until(pass_start + period_);
    return;
  }
  // Nothing to draw: sleep in the window system until input, a wake, a post or the next
  // timer, instead of polling every frame period.
  queue.set_waiting_elsewhere(true);
  if (!queue.has_ready() && !viewport.wants_frame()) {
    auto until = pass_start + idle_pass_limit;
    if (const auto timer = queue.next_timer()) until = std::min(until, *timer);
    const double seconds = std::chrono::duration<double>(until - Clock::now()).count();
    if (seconds > 0) viewport.wait_events(seconds);
  }
  queue.set_waiting_elsewhere(false);
  queue.run_pending();
}

void FrameLoop::run() {
  while (!context_.viewport().closed()) pass();
}

void run_viewport_loop(gui::Context& context, int frame_rate, const FrameLoopHooks& hooks) {
  FrameLoop(context, frame_rate, hooks).run();
}

}  // namespace trazzo::app
