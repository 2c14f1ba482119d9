#pragma once
// The GUI context: the window system, the UI queue and the viewport, and the frame loop
// that ties them together on the UI thread (the thread that creates the context).

#include <memory>

#include "gui/frame_loop.hpp"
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
  FrameLoop& loop() { return *loop_; }

 private:
  struct Glfw {
    Glfw();
    ~Glfw();
  };

  Glfw glfw_;
  UiQueue queue_;
  std::unique_ptr<Viewport> viewport_;
  std::unique_ptr<FrameLoop> loop_;
};

}  // namespace trazzo::gui
