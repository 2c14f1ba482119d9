#include "core/freeze_watchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

namespace trazzo::core {
namespace {

// A watchdog on a fake clock: each check is one second later; the test decides when the frame
// loop last ran and which callback runs.
class FreezeWatchdogTest : public ::testing::Test {
 protected:
  FreezeWatchdogTest() {
    FreezeWatchdog::Config config;
    config.clock = [this] { return now_; };
    config.heartbeat = [this] { return heartbeat_; };
    config.running_callback = [this] { return callback_; };
    config.dump = [this](const std::string& header) { dumps_.push_back(header); };
    watchdog_ = std::make_unique<FreezeWatchdog>(std::move(config));
  }

  // Advances `seconds` one check per second; the frame loop runs only when `loop_runs`.
  void run(int seconds, bool loop_runs) {
    for (int i = 0; i < seconds; ++i) {
      now_ += 1.0;
      if (loop_runs) heartbeat_ = now_ - 0.01;
      watchdog_->check();
    }
  }

  double now_ = 1000.0, heartbeat_ = 1000.0;
  RunningCallback callback_;
  std::vector<std::string> dumps_;
  std::unique_ptr<FreezeWatchdog> watchdog_;
};

TEST_F(FreezeWatchdogTest, OneDumpPerFrameLoopFreezeAndRearmedAfterRecovery) {
  run(12, /*loop_runs=*/false);
  ASSERT_EQ(dumps_.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      dumps_[0], std::regex("\n=== freeze \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: "
                            "frame loop idle 5\\.0s, callback '' running 0\\.0s ===\n")))
      << dumps_[0];
  run(1, true);
  run(6, false);
  EXPECT_EQ(dumps_.size(), 2u) << "a later freeze gives a second dump";
}

TEST_F(FreezeWatchdogTest, SixSecondStallGivesExactlyOneDump) {
  heartbeat_ = now_ + 0.4;  // the last pass came just after a check
  run(6, false);
  run(3, true);
  ASSERT_EQ(dumps_.size(), 1u);
  EXPECT_NE(dumps_[0].find("frame loop idle 5.6s"), std::string::npos) << dumps_[0];
}

TEST_F(FreezeWatchdogTest, LongCallbackIsDumpedWithItsName) {
  for (int second = 1; second <= 7; ++second) {
    callback_ = {"on_drop", second * 1000.0};
    run(1, true);
  }
  callback_ = {};
  run(1, true);
  ASSERT_EQ(dumps_.size(), 1u);
  EXPECT_NE(dumps_[0].find("frame loop idle 0.0s, callback 'on_drop' running 5.0s ==="),
            std::string::npos)
      << dumps_[0];
}

TEST_F(FreezeWatchdogTest, ShortStallAndFailingDumpsAreHarmless) {
  heartbeat_ = now_;
  now_ += 3.9;
  run(1, false);  // 4.9 s
  EXPECT_TRUE(dumps_.empty());

  FreezeWatchdog::Config config;
  int attempts = 0;
  config.clock = [] { return 100.0; };
  config.heartbeat = [] { return 0.0; };
  config.dump = [&](const std::string&) {
    ++attempts;
    throw std::runtime_error("disk full");
  };
  FreezeWatchdog failing(std::move(config));
  EXPECT_FALSE(failing.check());
  EXPECT_FALSE(failing.check());
  EXPECT_EQ(attempts, 1) << "a failed dump is not retried for the same freeze";
}

TEST(FreezeWatchdogThread, RealStallOnTheWatchdogThreadGivesOneDump) {
  std::atomic<double> heartbeat{monotonic_seconds()};
  std::atomic<int> dumps{0};
  FreezeWatchdog::Config config;
  config.heartbeat = [&] { return heartbeat.load(); };
  config.dump = [&](const std::string&) { ++dumps; };
  config.threshold_s = 0.3;
  config.period = std::chrono::milliseconds(20);
  FreezeWatchdog watchdog(std::move(config));
  watchdog.start();
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // a stall
  EXPECT_EQ(dumps.load(), 1);
  for (int i = 0; i < 10; ++i) {  // the loop runs again
    heartbeat = monotonic_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(dumps.load(), 1);
}

}  // namespace
}  // namespace trazzo::core
