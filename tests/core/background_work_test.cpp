#include "core/background_work.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"

namespace trazzo::core {
namespace {

TEST(BackgroundWork, WaitReturnsOnlyOnceEveryThreadHasEndedEvenOnesStartedMeanwhile) {
  BackgroundWork work;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ended{0};
  work.start("first", [&](std::stop_token) {
    released.wait();
    // A thread that starts another before it ends: wait() waits for that one too.
    work.start("second", [&](std::stop_token) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++ended;
    });
    ++ended;
  });
  EXPECT_EQ(work.running(), 1u);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
  });
  work.wait();
  releaser.join();
  EXPECT_EQ(ended.load(), 2);
  EXPECT_EQ(work.running(), 0u);
}

TEST(BackgroundWork, StopAndWaitRaisesEveryThreadsTokenAndWaitLeavesItDown) {
  BackgroundWork work;
  constexpr int count = 3;
  // Counted, not a std::latch: under MinGW's GCC 12 a latch's wait now and then misses the
  // last count and sleeps for good.
  std::atomic<int> started{0};
  std::atomic<int> saw_stop{0};
  for (int i = 0; i < count; ++i)
    work.start("until stopped " + std::to_string(i), [&](std::stop_token stop) {
      ++started;
      while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ++saw_stop;
    });
  while (started < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  work.stop_and_wait();
  EXPECT_EQ(saw_stop.load(), count);

  // wait() asks nothing to stop: a thread that checks its token runs to its own end.
  std::atomic<bool> stopped_early{false};
  work.start("to the end", [&](std::stop_token stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stopped_early = stop.stop_requested();
  });
  work.wait();
  EXPECT_FALSE(stopped_early.load());
}

TEST(BackgroundWork, AThreadWaitingForTheWorkLeavesItselfOut) {
  BackgroundWork work;
  std::promise<void> other_ended;
  std::promise<bool> waiter_saw_other;
  work.start("other", [&](std::stop_token) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    other_ended.set_value();
  });
  work.start("waiter", [&](std::stop_token) {
    work.wait();  // would try to join itself if it did not leave itself out
    waiter_saw_other.set_value(other_ended.get_future().wait_for(std::chrono::seconds(0)) ==
                               std::future_status::ready);
  });
  auto answer = waiter_saw_other.get_future();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  work.wait();
  EXPECT_EQ(work.running(), 0u);
}

TEST(BackgroundWork, WhatABodyThrowsIsLoggedAndLaterWorkStillRuns) {
  test::LogCapture errors{"ERROR"};
  BackgroundWork work;
  work.start("failing", [](std::stop_token) { throw std::runtime_error("boom"); });
  work.wait();
  std::atomic<bool> ran{false};
  work.start("after", [&](std::stop_token) { ran = true; });
  work.wait();
  EXPECT_TRUE(ran.load());
  ASSERT_EQ(errors.lines().size(), 1u);
  EXPECT_EQ(errors.lines()[0],
            "error Uncaught exception in thread failing\nstd::runtime_error: boom");
}

}  // namespace
}  // namespace trazzo::core
