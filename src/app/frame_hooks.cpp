#include "app/frame_hooks.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "core/freeze_watchdog.hpp"
#include "gui/frame_loop.hpp"
#include "gui/toasts.hpp"
#include "gui/viewport.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_hud.hpp"
#include "perf/render_timing.hpp"

namespace trazzo::app {

int frame_rate_from_setting(const nlohmann::ordered_json& value) {
  constexpr int fallback = static_cast<int>(gui::default_frame_rate);
  if (!value.is_number() || value.is_boolean()) return fallback;
  const double rate = std::trunc(value.get<double>());
  if (!std::isfinite(rate) || rate < 1 || rate > 10000) return fallback;
  return static_cast<int>(rate);
}

gui::FrameHooks program_frame_hooks(gui::Viewport& viewport) {
  struct FrameStart {
    double wall = 0;
    double cpu = 0;
  };
  auto frame_start = std::make_shared<FrameStart>();
  auto idle = std::make_shared<std::optional<perf::IdleScope>>();
  return {
      .before_pass = [] { core::note_frame_loop_pass(); },
      .before_frame =
          [frame_start] {
            *frame_start = {core::monotonic_seconds(), perf::thread_cpu()};
          },
      .after_frame =
          [frame_start](bool drawn) {
            if (!drawn) return;
            const double wall = core::monotonic_seconds() - frame_start->wall;
            perf::note_render_wall(wall, perf::thread_cpu() - frame_start->cpu);
          },
      .after_pass =
          [&viewport] {
            perf::tick(viewport.metrics());
            perf::update();
            gui::toasts().tick();
          },
      .before_rest = [idle] { idle->emplace(); },  // pacing, not stall
      .after_rest = [idle] { idle->reset(); },
  };
}

gui::FrameHooks startup_frame_hooks(gui::Viewport& viewport,
                                    std::function<void()> first_frame_presented) {
  return {.after_frame = [&viewport, first_frame_presented = std::move(first_frame_presented),
                          frames = 0, presented = false](bool drawn) mutable {
    if (drawn && !presented) {
      presented = true;
      if (first_frame_presented) first_frame_presented();
    }
    if (frames < startup_retrieval_frames && ++frames == startup_retrieval_frames)
      viewport.set_retrieve_framebuffer(false);
  }};
}

}  // namespace trazzo::app
