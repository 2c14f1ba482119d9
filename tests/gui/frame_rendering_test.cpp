// Work that steps aside while the window's frame renders goes on once it has rendered, and a
// frame that renders too long holds it up no further than asked.

#include "gui/frame_rendering.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace trazzo::gui {
namespace {

using namespace std::chrono_literals;

TEST(FrameRendering, WorkWaitsForTheFrameToEndAndGoesOnAtOnceWithoutOne) {
  wait_while_frame_renders(std::chrono::hours(1));  // no frame: returns at once

  std::optional<FrameRendering> frame(std::in_place);
  std::atomic<bool> ended{false};
  std::atomic<bool> saw_the_end{false};
  std::thread work([&] {
    wait_while_frame_renders(std::chrono::hours(1));
    saw_the_end = ended.load();
  });
  ended = true;
  frame.reset();
  work.join();
  EXPECT_TRUE(saw_the_end);
}

TEST(FrameRendering, AFrameLongerThanTheLimitHoldsWorkUpNoFurther) {
  const FrameRendering frame;
  std::thread work([] { wait_while_frame_renders(1ms); });
  work.join();  // returns while the frame still renders
}

}  // namespace
}  // namespace trazzo::gui
