#include "gui/frame_loop.hpp"

#include <algorithm>

#include "core/span_trace.hpp"
#include "gui/ui_queue.hpp"
#include "gui/viewport.hpp"

namespace trazzo::gui {

void FrameLoop::pass() {
  const FrameHookList& hooks = viewport_.frame_hooks();
  const auto pass_start = Clock::now();
  const bool wanted = take_input();
  bool drawn = true;
  if (wanted && !viewport_.closed()) drawn = frame();
  hooks.after_pass();
  if (wanted && !drawn) return;
  hooks.before_rest();
  rest(pass_start, wanted);
  hooks.after_rest();
}

void FrameLoop::run() {
  while (!viewport_.closed()) pass();
}

bool FrameLoop::step() {
  take_input();
  const bool drawn = frame();
  viewport_.frame_hooks().after_pass();
  return drawn;
}

bool FrameLoop::take_input() {
  viewport_.frame_hooks().before_pass();
  const auto poll_start = core::span_trace::Clock::now();
  const bool wanted = viewport_.wait_events(0.0);
  core::span_trace::record("poll events", poll_start);
  viewport_.queue_drain_begins();
  queue_.run_pending();
  return wanted;
}

bool FrameLoop::frame() {
  const FrameHookList& hooks = viewport_.frame_hooks();
  hooks.before_frame();
  const bool drawn = viewport_.render_frame();
  hooks.after_frame(drawn);
  queue_.frame_ended();
  queue_.run_pending();
  return drawn;
}

void FrameLoop::rest(Clock::time_point pass_start, bool frame_wanted) {
  if (frame_wanted || !viewport_.wait_for_input) {
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / frame_rate));
    const core::span_trace::Scope span("pace");
    queue_.wait_and_run_until(pass_start + period);
    return;
  }
  // Nothing to draw: sleep in the window system until input, a wake, a post or the next
  // timer, instead of polling every frame period.
  queue_.set_waiting_elsewhere(true);
  if (!queue_.has_ready() && !viewport_.wants_frame()) {
    auto until = pass_start + idle_pass_limit;
    if (const auto timer = queue_.next_timer()) until = std::min(until, *timer);
    const double seconds = std::chrono::duration<double>(until - Clock::now()).count();
    if (seconds > 0) viewport_.wait_events(seconds);
  }
  queue_.set_waiting_elsewhere(false);
  queue_.run_pending();
}

}  // namespace trazzo::gui
