#pragma once
// The frame loop of the main thread: each pass stamps the heartbeat, polls the window system
// without blocking, draws a frame only when input or a wake came, runs the per-pass ticks and
// sleeps out the rest of the frame period in a timed wait on the UI queue. A pass that drew
// nothing sleeps in the window system instead, until input, a wake, a post or a timer.

#include <chrono>
#include <functional>

#include <nlohmann/json.hpp>

namespace trazzo::gui {
class Context;
class Viewport;
}  // namespace trazzo::gui

namespace trazzo::app {

inline constexpr double default_frame_rate = 120;
// The first passes with input during which presented frames are read back.
inline constexpr int startup_retrieval_frames = 10;
// The longest pass while nothing is drawn: the per-pass work (toasts, the performance
// readout, the heartbeat) still runs ten times a second.
inline constexpr std::chrono::milliseconds idle_pass_limit{100};

// The preference frame_rate as whole frames per second; zero, negative and non-numbers give
// the default.
int frame_rate_from_setting(const nlohmann::ordered_json& value);

struct FrameLoopHooks {
  std::function<void()> every_pass;  // after the frame, with or without one
  std::function<void()> first_frame_presented;
};

// What the program runs after every pass: the performance monitor samples the frame and its
// readout refreshes, and the toasts move on.
std::function<void()> program_pass_work(gui::Viewport& viewport);

// One run of the loop, pass by pass.
class FrameLoop {
 public:
  FrameLoop(gui::Context& context, int frame_rate, FrameLoopHooks hooks = {});
  // One pass; a pass that had input but drew nothing returns without sleeping.
  void pass();
  // Passes until the viewport closes.
  void run();

 private:
  using Clock = std::chrono::steady_clock;
  gui::Context& context_;
  Clock::duration period_;
  FrameLoopHooks hooks_;
  int startup_frames_ = 0;
  bool presented_once_ = false;
};

void run_viewport_loop(gui::Context& context, int frame_rate, const FrameLoopHooks& hooks = {});

}  // namespace trazzo::app
