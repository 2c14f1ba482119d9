#include "app/frame_loop.hpp"

#include <chrono>
#include <cmath>

#include "core/freeze_watchdog.hpp"
#include "gui/context.hpp"
#include "sidebar/virtual_list.hpp"

namespace trazzo::app {

int frame_rate_from_setting(const nlohmann::ordered_json& value) {
  if (!value.is_number() || value.is_boolean()) return static_cast<int>(default_frame_rate);
  const double rate = std::trunc(value.get<double>());
  if (!std::isfinite(rate) || rate < 1 || rate > 10000) return static_cast<int>(default_frame_rate);
  return static_cast<int>(rate);
}

void run_viewport_loop(gui::Context& context, int frame_rate, const FrameLoopHooks& hooks) {
  using Clock = std::chrono::steady_clock;
  gui::Viewport& viewport = context.viewport();
  gui::UiQueue& queue = context.queue();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frame_rate));
  int startup_frames = 0;
  bool presented_once = false;
  while (!viewport.closed()) {
    const auto pass_start = Clock::now();
    core::note_frame_loop_pass();
    const bool has_events = viewport.wait_events(0.0);
    queue.run_pending();
    bool rendered = true;
    if (has_events && !viewport.closed()) {
      rendered = sidebar::render_frame_with_ticks(viewport);
      queue.run_pending();  // the events the frame queued
      if (rendered && !presented_once) {
        presented_once = true;
        if (hooks.first_frame_presented) hooks.first_frame_presented();
      }
      if (startup_frames < startup_retrieval_frames && ++startup_frames == startup_retrieval_frames)
        viewport.set_retrieve_framebuffer(false);
    }
    if (hooks.every_pass) hooks.every_pass();
    if (has_events && !rendered) continue;
    queue.wait_and_run_until(pass_start + period);
  }
}

}  // namespace trazzo::app
