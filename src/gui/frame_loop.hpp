#pragma once
// The frame loop of the UI thread, the one the program runs and UI tests drive. A pass polls
// the window system without blocking, runs the UI queue, draws a frame when input, a wake, a
// change of the item tree or a timed frame asks for one, runs the entries the frame queued,
// and rests: a pass that drew paces out the frame period in a timed wait on the UI queue (posted
// entries run at once); a pass that drew nothing while the viewport waits for input waits in the
// window system until input, a wake, a post or the next timer, at most idle_pass_limit.
// Features attach their work to the viewport's frame hooks (gui/frame_hooks.hpp).

#include <chrono>

namespace trazzo::gui {

class UiQueue;
class Viewport;

inline constexpr double default_frame_rate = 120;
// The longest pass while nothing is drawn: the per-pass hooks still run ten times a second.
inline constexpr std::chrono::milliseconds idle_pass_limit{100};

class FrameLoop {
 public:
  FrameLoop(Viewport& viewport, UiQueue& queue) : viewport_(viewport), queue_(queue) {}

  // One pass; a pass that had input but drew nothing returns without resting.
  void pass();
  // Passes until the viewport closes.
  void run();
  // A pass that draws a frame whether or not one is wanted, and does not rest: how a test
  // steps the loop frame by frame. Whether the frame was drawn.
  bool step();
  // One frame with its hooks, then the entries it queued; whether it was drawn.
  bool frame();

  double frame_rate = default_frame_rate;  // passes per second while drawing

 private:
  using Clock = std::chrono::steady_clock;
  // The start of every pass: its hooks, the window system's input and the UI queue. Whether a
  // frame is wanted.
  bool take_input();
  void rest(Clock::time_point pass_start, bool frame_wanted);

  Viewport& viewport_;
  UiQueue& queue_;
};

}  // namespace trazzo::gui
