#include "gui/context.hpp"

#include <algorithm>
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

Context::Glfw::~Glfw() { glfwTerminate(); }

Context::Context(const ViewportOptions& options) {
  if (ui::installed()) throw std::logic_error("a GUI context already runs");
  ui::install(&queue_);
  try {
    viewport_ = std::make_unique<Viewport>(options);
  } catch (...) {
    ui::install(nullptr);
    throw;
  }
  queue_.set_interrupt([] { glfwPostEmptyEvent(); });
  ui::set_wake([viewport = viewport_.get()] {
    viewport->request_frames(1);
    glfwPostEmptyEvent();
  });
}

Context::~Context() {
  ui::set_wake({});
  queue_.stop();
  queue_.set_interrupt({});
  viewport_.reset();
  ui::install(nullptr);
}

void Context::step() {
  Viewport& viewport = *viewport_;
  const auto events_start = Clock::now();
  if (!viewport.wants_frame() && !queue_.has_ready()) {
    std::optional<double> wait = max_idle_wait_s;
    if (auto timer = queue_.next_timer()) {
      double until_timer = std::max(0.0, std::chrono::duration<double>(*timer - Clock::now()).count());
      wait = wait ? std::min(*wait, until_timer) : until_timer;
    }
    if (wait)
      glfwWaitEventsTimeout(*wait);
    else
      glfwWaitEvents();
  } else {
    glfwPollEvents();
    viewport.add_event_time(std::chrono::duration<double>(Clock::now() - events_start).count());
  }
  queue_.run_pending();
  if (viewport.closed() || !viewport.wants_frame()) return;

  const auto frame_start = Clock::now();
  if (viewport.render_frame()) queue_.run_pending();
  const auto slot = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / max_fps));
  queue_.wait_and_run_until(frame_start + slot);
}

void Context::run() {
  while (!viewport_->closed()) step();
}

}  // namespace trazzo::gui
