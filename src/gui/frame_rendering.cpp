#include "gui/frame_rendering.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace trazzo::gui {
namespace {

struct Gate {
  std::atomic<bool> rendering{false};
  std::mutex mutex;
  std::condition_variable done;
};

Gate& gate() {
  static Gate instance;
  return instance;
}

}  // namespace

FrameRendering::FrameRendering() {
  Gate& g = gate();
  const std::scoped_lock lock(g.mutex);
  g.rendering.store(true);
}

FrameRendering::~FrameRendering() {
  Gate& g = gate();
  {
    const std::scoped_lock lock(g.mutex);
    g.rendering.store(false);
  }
  g.done.notify_all();
}

void wait_while_frame_renders(std::chrono::milliseconds limit) {
  Gate& g = gate();
  if (!g.rendering.load(std::memory_order_relaxed)) return;
  std::unique_lock lock(g.mutex);
  g.done.wait_for(lock, limit, [&g] { return !g.rendering.load(); });
}

}  // namespace trazzo::gui
