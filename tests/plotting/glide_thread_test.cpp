// The glide thread beside the UI thread: it ends itself once nothing glides, while the UI
// thread starts the next glide at once, over and over. Under ThreadSanitizer too.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting::live {
namespace {

// A lock-up cannot be undone from within: past `limit` the program ends with the reason.
class DeadlockWatch {
 public:
  DeadlockWatch(std::chrono::seconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "locked up: %s\n", what);
            std::abort();
          }
        }) {}
  ~DeadlockWatch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;
};

class GlideThreadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    glide::stop_all();
    run_due();  // the next tick finds nothing gliding: the thread ends
  }

  // Runs the UI queue until some entry (a glide tick) has run.
  void run_due() {
    while (ui_.queue().run_pending() == 0)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }

  plot::AxisState& x() { return tab->plot_list().front()->axis(plot::AxisSlot::X1); }

  gui::ScopedUiQueue ui_;
  std::shared_ptr<PlotTab> tab = std::make_shared<PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
};

// The tick that finds nothing gliding ends the thread; the UI thread starts a glide right after
// it, while that thread is still on its way out, and the new glide gets a thread of its own.
TEST_F(GlideThreadTest, AGlideStartedAsTheThreadEndsIsStepped) {
  const DeadlockWatch watch(std::chrono::seconds(120),
                            "a glide started while the glide thread was ending");
  for (int round = 0; round < 300; ++round) {
    glide::start(*tab, {0, 10});
    glide::stop_all();
    run_due();  // the tick finds nothing gliding: the thread ends
  }
  // The last start still glides: a seeded glide moves the view at the next ticks.
  for (const auto& cell : tab->plot_list()) cell->axis(plot::AxisSlot::X1).set_range(0, 9);
  glide::start(*tab, {0, 10}, false, 9.0, 1.0);
  while (x().max() == 9.0) run_due();
  EXPECT_GT(x().max(), 9.0);
  EXPECT_LE(x().max(), 10.0);
}

}  // namespace
}  // namespace trazzo::plotting::live
