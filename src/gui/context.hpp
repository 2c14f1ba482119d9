#pragma once
// The GUI context: the window system, the UI queue and the viewport, and the frame loop
// that ties them together on the UI thread (the thread that creates the context).

#include <memory>
#include <optional>

#include "gui/ui_queue.hpp"
#include "gui/viewport.hpp"

namespace trazzo::gui {

class Context {
 public:
  // Throws std::runtime_error when the window system or OpenGL 3.3 cannot start.
  explicit Context(const ViewportOptions& options = {});
  // Pending ui::call entries fail with QueueStopped.
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  UiQueue& queue() { return queue_; }
  Viewport& viewport() { return *viewport_; }

  // One turn of the frame loop: waits for input, a wake or queued work when idle, polls
  // input, runs the queue, draws a frame when one is wanted and runs the events it queued,
  // then sleeps to the next frame slot in a timed wait on the queue.
  void step();
  // Turns the loop until the viewport closes.
  void run();

  double max_fps = 120.0;
  // Bounds an idle wait (none: wait for as long as nothing happens).
  std::optional<double> max_idle_wait_s;

 private:
  struct Glfw {
    Glfw();
    ~Glfw();
  };

  Glfw glfw_;
  UiQueue queue_;
  std::unique_ptr<Viewport> viewport_;
};

}  // namespace trazzo::gui
