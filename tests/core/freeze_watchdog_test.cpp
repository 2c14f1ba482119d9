#include "core/freeze_watchdog.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>

#include "support/counted_allocations.hpp"
#include "support/digit_shape.hpp"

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
    config.dump = [this](std::string_view header) { dumps_.emplace_back(header); };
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
  EXPECT_EQ(
      test::digit_shape(dumps_[0]),
      "\n=== freeze 9999-99-99 99:99:99: frame loop idle 9.9s, callback '' running 9.9s ===\n");
  EXPECT_NE(dumps_[0].find("idle 5.0s, callback '' running 0.0s"), std::string::npos) << dumps_[0];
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
  config.dump = [&](std::string_view) {
    ++attempts;
    throw std::runtime_error("disk full");
  };
  FreezeWatchdog failing(std::move(config));
  EXPECT_FALSE(failing.check());
  EXPECT_FALSE(failing.check());
  EXPECT_EQ(attempts, 1) << "a failed dump is not retried for the same freeze";
}

// A freeze log is most needed when the frozen thread holds the heap's lock (a deadlock inside
// the allocator, a thread stopped inside it): then the watchdog's first allocation would block
// and no log would be written. From the reading of the running callback to the dump, a check
// asks nothing of operator new, also for a callback name far longer than a short string holds.
TEST(FreezeHeader, KeepsItsTextAndCutsALongCallbackNameAtAWholeCharacter) {
  std::tm time{};
  time.tm_year = 2025 - 1900;
  time.tm_mon = 2;
  time.tm_mday = 4;
  time.tm_hour = 14;
  time.tm_min = 3;
  time.tm_sec = 27;
  const std::string fill(RunningCallback::max_name_bytes - 1, 'a');
  const struct {
    const char* name;
    std::string callback;
    std::string expected_name;
  } cases[] = {
      {"a short name", "on_drop", "on_drop"},
      {"no callback", "", ""},
      {"exactly the room", fill + "b", fill + "b"},
      {"one byte too long", fill + "bc", fill + "b"},
      // "é" is two bytes, the second past the room: it goes whole.
      {"a character across the cut", fill + "\xc3\xa9", fill},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunningCallback callback(c.callback, 6000.0);
    EXPECT_EQ(callback.name(), c.expected_name);
    FreezeHeaderBuffer buffer;
    EXPECT_EQ(freeze_header(buffer, time, 6.04, callback.name(), callback.ms / 1000.0),
              "\n=== freeze 2025-03-04 14:03:27: frame loop idle 6.0s, callback '" +
                  c.expected_name + "' running 6.0s ===\n");
  }
}

TEST(FreezeWatchdogAllocations, ACheckThatDumpsAllocatesNothing) {
  const std::string long_name(300, 'n');
  const struct {
    const char* name;
    std::string callback;
    double idle_s;
    double callback_ms;
  } cases[] = {
      {"the frame loop stuck, no callback", "", 30.0, 0.0},
      {"a callback stuck", "workspace_restore_after_the_window_opens", 0.0, 9000.0},
      {"a callback with a very long name", long_name, 12.0, 12000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<char, 1024> written{};
    std::size_t written_size = 0;
    int dumps = 0;
    FreezeWatchdog::Config config;
    config.clock = [] { return 1000.0; };
    config.heartbeat = [&] { return 1000.0 - c.idle_s; };
    config.running_callback = [&] { return RunningCallback{c.callback, c.callback_ms}; };
    config.dump = [&](std::string_view header) {
      ++dumps;
      written_size = std::min(header.size(), written.size());
      std::memcpy(written.data(), header.data(), written_size);
    };
    FreezeWatchdog watchdog(std::move(config));
    bool dumped = false;
    std::size_t bytes = 0;
    {
      const test::CountedAllocations counted;
      dumped = watchdog.check();
      bytes = counted.bytes();
    }
    EXPECT_TRUE(dumped);
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(bytes, 0u) << "bytes asked of operator new by one check that dumps";
    const std::string header(written.data(), written_size);
    EXPECT_NE(header.find(" ===\n"), std::string::npos) << header;
  }
}

TEST(FreezeWatchdogThread, RealStallOnTheWatchdogThreadGivesOneDump) {
  std::atomic<double> heartbeat{monotonic_seconds()};
  std::atomic<int> dumps{0};
  FreezeWatchdog::Config config;
  config.heartbeat = [&] { return heartbeat.load(); };
  config.dump = [&](std::string_view) { ++dumps; };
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
