#include "gui/context.hpp"

#include <stdexcept>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

namespace trazzo::gui {

Context::Glfw::Glfw() {
  glfwSetErrorCallback(
      [](int code, const char* text) { spdlog::error("[GLFW] error {}: {}", code, text); });
  if (!glfwInit()) throw std::runtime_error("the window system could not start");
}

Context::Glfw::~Glfw() {
  glfwTerminate();
  // What still asks GLFW something (a static object letting go of GPU objects at exit) meets
  // a library that is gone: no error report then, the logger may be gone too.
  glfwSetErrorCallback(nullptr);
}

Context::Context(const ViewportOptions& options) {
  if (ui::installed()) throw std::logic_error("a GUI context already runs");
  ui::install(&queue_);
  try {
    viewport_ = std::make_unique<Viewport>(options);
  } catch (...) {
    ui::install(nullptr);
    throw;
  }
  ui::set_wake([viewport = viewport_.get()] { viewport->wake(); });
  queue_.set_interrupt([] { glfwPostEmptyEvent(); });
  loop_ = std::make_unique<FrameLoop>(*viewport_, queue_);
}

Context::~Context() {
  ui::set_wake({});
  queue_.set_waiting_elsewhere(false);
  queue_.stop();
  loop_.reset();
  viewport_.reset();
  ui::install(nullptr);
}

}  // namespace trazzo::gui
