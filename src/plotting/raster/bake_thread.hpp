#pragma once
// A worker thread with an OpenGL context of its own, made with a hidden window that shares its
// objects with the window's context: bakes draw their batches there while the UI thread goes
// on drawing frames, so that no frame holds up a batch and no batch holds up a frame for long
// (a software renderer's threads serve both contexts in turn: the bake draws in short parts).

#include <cstdint>
#include <functional>
#include <future>
#include <memory>

#include "core/thread_pool.hpp"
#include "plot/gpu_series.hpp"

struct GLFWwindow;

namespace trazzo::plotting::raster {

class BakeThread {
 public:
  // UI thread: the bake thread of the window context current now, made on first use (its
  // context with it) and gone as that context closes; none where no context is current or its
  // own cannot be made (logged).
  static BakeThread* of_current_context();
  // UI thread, as the window context closes (start_plotting hooks it there): its bake thread
  // finishes its tasks and goes, so that nothing holds the objects the two contexts share.
  static void context_closing();

  // Runs `work` on the thread with its context current, with the renderer of that context,
  // then glFinish: once the future is ready, what it drew and uploaded is there for the
  // window's context to use, and `work` is gone with what it held. Tasks run one at a time, in
  // order.
  std::future<void> run(std::function<void(plot::GpuRenderer&)> work);

 private:
  BakeThread(GLFWwindow* window, std::uint64_t generation);
  // UI thread: waits for its tasks, then the hidden window goes with its context.
  ~BakeThread();

  GLFWwindow* window_;
  std::uint64_t generation_;                     // the window context's, whose objects it shares
  std::unique_ptr<plot::GpuRenderer> renderer_;  // made and used on the thread only
  // One thread, so that the context is never current on two at once; at the UI thread's
  // priority, since the window's next picture waits for it. Last, to go first.
  core::ThreadPool pool_{"line-bake", 1};
};

}  // namespace trazzo::plotting::raster
