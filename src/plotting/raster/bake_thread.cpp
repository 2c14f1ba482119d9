#include "plotting/raster/bake_thread.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <utility>

#include "core/logging.hpp"
#include "gui/gl.hpp"

namespace trazzo::plotting::raster {
namespace {

// The hidden window's context: the same version and profile as `shared`'s, sharing its objects.
GLFWwindow* open_shared_context(GLFWwindow* shared) {
  glfwDefaultWindowHints();
  for (const int hint : {GLFW_CONTEXT_VERSION_MAJOR, GLFW_CONTEXT_VERSION_MINOR,
                         GLFW_OPENGL_PROFILE, GLFW_OPENGL_FORWARD_COMPAT})
    glfwWindowHint(hint, glfwGetWindowAttrib(shared, hint));
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  GLFWwindow* window = glfwCreateWindow(1, 1, "line bake", nullptr, shared);
  glfwDefaultWindowHints();
  return window;
}

// The context is current on the thread for one task.
class CurrentFor {
 public:
  explicit CurrentFor(GLFWwindow* window) { glfwMakeContextCurrent(window); }
  ~CurrentFor() { glfwMakeContextCurrent(nullptr); }
  CurrentFor(const CurrentFor&) = delete;
  CurrentFor& operator=(const CurrentFor&) = delete;
};

// Goes with the window context it shares the objects of, once its last task is done.
BakeThread* thread = nullptr;

}  // namespace

BakeThread* BakeThread::of_current_context() {
  static std::uint64_t failed_in = 0;  // the generation whose context could not be made
  GLFWwindow* current = glfwGetCurrentContext();
  if (!current) return nullptr;
  const std::uint64_t generation = plot::GpuRenderer::instance().context_generation();
  if (thread && thread->generation_ == generation) return thread;
  delete std::exchange(thread, nullptr);  // of a window context that is gone
  if (failed_in == generation) return nullptr;
  GLFWwindow* window = open_shared_context(current);
  glfwMakeContextCurrent(current);
  if (!window) {
    failed_in = generation;
    core::error_logger().warning("Line bakes draw on the UI thread: no second OpenGL context");
    return nullptr;
  }
  thread = new BakeThread(window, generation);
  return thread;
}

void BakeThread::context_closing() { delete std::exchange(thread, nullptr); }

BakeThread::BakeThread(GLFWwindow* window, std::uint64_t generation)
    : window_(window), generation_(generation) {}

BakeThread::~BakeThread() {
  pool_.wait_idle();
  glfwDestroyWindow(window_);
}

std::future<void> BakeThread::run(std::function<void(plot::GpuRenderer&)> work) {
  auto task =
      std::make_shared<std::packaged_task<void()>>([this, work = std::move(work)]() mutable {
        const CurrentFor current(window_);
        if (!renderer_) renderer_ = std::make_unique<plot::GpuRenderer>(generation_);
        // What the work holds goes with it here, before its future is ready: whoever waits for it
        // holds the last reference to what it shares (GPU copies go on the UI thread).
        std::exchange(work, nullptr)(*renderer_);
        glFinish();
      });
  std::future<void> done = task->get_future();
  pool_.submit([task] { (*task)(); });
  return done;
}

}  // namespace trazzo::plotting::raster
