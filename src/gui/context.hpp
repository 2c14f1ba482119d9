#pragma once
// The GUI context: the window system, the UI queue and the viewport, and the frame loop
// that ties them together on the UI thread (the thread that creates the context).

#include <memory>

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

  // One pass of the frame loop: polls input without blocking, runs the queue, draws a
  // frame when there is input, a wake or continuous drawing, runs the events the frame
  // queued, then sleeps out the frame period in a timed wait on the queue (entries posted
  // meanwhile run at once).
  void step();
  // Passes until the viewport closes.
  void run();

  double frame_rate = 120.0;  // passes per second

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
