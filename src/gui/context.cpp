#include "gui/context.hpp"

#include <stdexcept>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <spdlog/spdlog.h>

namespace trazzo::gui {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Context::Glfw::Glfw() {
  glfwSetErrorCallback([](int code, const char* text) { spdlog::error("[GLFW] error {}: {}", code, text); });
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
  ui::set_wake([viewport = viewport_.get()] {
    viewport->request_frames(1);
    glfwPostEmptyEvent();
  });
  queue_.set_interrupt([] { glfwPostEmptyEvent(); });
}

Context::~Context() {
  ui::set_wake({});
  queue_.set_waiting_elsewhere(false);
  queue_.stop();
  viewport_.reset();
  ui::install(nullptr);
}

void Context::step() {
  const auto pass_start = Clock::now();
  Viewport& viewport = *viewport_;
  const bool has_events = viewport.wait_events(0.0);
  queue_.run_pending();
  if (has_events && !viewport.closed() && viewport.render_frame()) queue_.run_pending();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frame_rate));
  queue_.wait_and_run_until(pass_start + period);
}

void Context::run() {
  while (!viewport_->closed()) step();
}

}  // namespace trazzo::gui
