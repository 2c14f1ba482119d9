// Occupancy of the callback thread (the UI queue) from its begin and end reports, and the
// queue's instrumentation that makes those reports.

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "gui/ui_queue.hpp"
#include "perf/callback_stats.hpp"
#include "perf/fake_clock.hpp"
#include "perf/queue_instrumentation.hpp"
#include "support/counted_allocations.hpp"

namespace trazzo::perf {
namespace {

class CallbackStatsTest : public ::testing::Test {
 protected:
  // Runs a callback named `name` that takes `seconds`, ending at the clock's new time.
  void run(const std::string& name, double seconds) {
    stats.note_submit();
    const auto token = stats.begin(name);
    clock.now += seconds;
    stats.end(token);
  }
  test::FakeClock clock;
  CallbackStats stats{clock.fn()};
};

TEST_F(CallbackStatsTest, NothingSubmittedGivesAnEmptySummary) {
  EXPECT_EQ(stats.summary(), CallbackSummary{});
}

TEST_F(CallbackStatsTest, ACompletedCallbackCountsWholeInsideTheWindow) {
  run("slow", 3.0);
  clock.now += 1.0;
  EXPECT_EQ(stats.summary(), (CallbackSummary{0, 0, 0.6, 0.2, "slow", 3000.0, "", 0.0}));
}

TEST_F(CallbackStatsTest, ARunningCallbackIsCurrentAndCountsAsBusy) {
  stats.note_submit();
  stats.begin("stuck");
  stats.note_submit();
  stats.note_submit();
  clock.now += 7.0;
  EXPECT_EQ(stats.summary(), (CallbackSummary{2, 1, 1.0, 0.0, "", 0.0, "stuck", 7000.0}));
}

TEST_F(CallbackStatsTest, ARecordExactlyAtTheWindowEdgeStaysAndAnOlderOneIsDropped) {
  run("old", 0.5);
  clock.now += 0.25;
  run("edge", 0.25);
  clock.now += callback_window_s;
  const auto summary = stats.summary();
  EXPECT_EQ(summary.calls_per_s, 1 / callback_window_s);
  EXPECT_EQ(summary.worst_name, "edge");
}

TEST_F(CallbackStatsTest, OnlyTheNewestRecordsAreKept) {
  for (int i = 0; i < 600; ++i) run("tick", 0.001);
  EXPECT_DOUBLE_EQ(stats.summary().calls_per_s, 102.4);
}

TEST_F(CallbackStatsTest, TheOldestOfEqualWorstRunsIsNamedAndZeroRunsNever) {
  run("zero", 0.0);
  EXPECT_EQ(stats.summary().worst_name, "");
  run("first", 0.2);
  run("second", 0.2);
  EXPECT_EQ(stats.summary().worst_name, "first");
}

TEST_F(CallbackStatsTest, OfTwoCallbacksInFlightTheOneBegunFirstIsCurrent) {
  stats.begin("outer");
  stats.begin("inner");
  clock.now += 1.0;
  EXPECT_EQ(stats.summary().current_name, "outer");
  EXPECT_EQ(stats.summary().running, 2);
}

// What the freeze watchdog reads: the entry running longest, copied without the heap (the
// frozen thread may hold its lock), its name cut to the watchdog's room.
TEST_F(CallbackStatsTest, CurrentIsTheLongestRunningEntryReadWithoutAllocating) {
  EXPECT_EQ(stats.current().name(), "");
  EXPECT_EQ(stats.current().ms, 0.0);
  const std::string long_name(1000, 'x');
  const auto outer = stats.begin(long_name);
  clock.now += 2.0;
  stats.begin("inner");
  clock.now += 1.0;
  core::RunningCallback current;
  std::size_t bytes = 0;
  {
    const trazzo::test::CountedAllocations counted;
    current = stats.current();
    bytes = counted.bytes();
  }
  EXPECT_EQ(bytes, 0u) << "bytes asked of operator new";
  EXPECT_EQ(current.name(), long_name.substr(0, core::RunningCallback::max_name_bytes));
  EXPECT_DOUBLE_EQ(current.ms, 3000.0);
  stats.end(outer);
  EXPECT_EQ(stats.current().name(), "inner");
  EXPECT_DOUBLE_EQ(stats.current().ms, 1000.0);
}

// The UI thread may freeze while it holds the statistics' lock (inside the allocator as it
// records an entry): the watchdog's read then gives up after a moment and says so, rather than
// waiting for ever and writing no freeze log.
TEST(CallbackStatsFrozenHolder, CurrentGivesUpOnALockTheFrozenThreadHolds) {
  std::atomic<bool> freeze_next{false};
  std::atomic<bool> frozen{false};
  std::promise<void> thaw;
  std::shared_future<void> thawed = thaw.get_future().share();
  CallbackStats stats([&] {
    if (freeze_next.exchange(false)) {  // begin reads the clock under its lock
      frozen = true;
      thawed.wait();
    }
    return 100.0;
  });
  freeze_next = true;
  std::thread ui([&] { stats.begin("frozen_inside"); });
  while (!frozen) std::this_thread::yield();
  auto read = std::async(std::launch::async, [&] { return stats.current(); });
  const bool answered = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  thaw.set_value();
  ui.join();
  ASSERT_TRUE(answered) << "current() waited on the frozen thread's lock";
  const core::RunningCallback current = read.get();
  EXPECT_EQ(current.name(), callback_stats_unreadable);
  EXPECT_EQ(current.ms, 0.0);
}

// An entry that begins while the watchdog's read waits for the lock started after the read
// was asked for: the read measures from a time taken once it holds the lock, never giving a
// negative running time.
TEST(CallbackStatsFrozenHolder, AnEntryBegunWhileCurrentWaitsHasNotRunForANegativeTime) {
  std::atomic<bool> freeze_next{false};
  std::atomic<bool> frozen{false};
  std::atomic<int> ticks{0};
  std::promise<void> thaw;
  std::once_flag thawing;
  const auto thaw_once = [&] { std::call_once(thawing, [&] { thaw.set_value(); }); };
  std::shared_future<void> thawed = thaw.get_future().share();
  CallbackStats stats([&] {
    if (freeze_next.exchange(false)) {  // begin reads the clock under its lock
      frozen = true;
      thawed.wait();
    } else {
      thaw_once();  // a read before the lock lets the frozen begin go on
    }
    return static_cast<double>(++ticks);
  });
  freeze_next = true;
  std::thread ui([&] { stats.begin("begun_meanwhile"); });
  while (!frozen) std::this_thread::yield();
  auto read = std::async(std::launch::async, [&] { return stats.current(); });
  // A read that waits for the lock first gets it once the begin goes on.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  thaw_once();
  const core::RunningCallback current = read.get();
  ui.join();
  EXPECT_GE(current.ms, 0.0) << current.name();
  if (current.name() != callback_stats_unreadable) {
    EXPECT_EQ(current.name(), "begun_meanwhile");
  }
}

TEST_F(CallbackStatsTest, EndingATokenTwiceAddsNoRecordAndRunningStaysAtZero) {
  stats.note_submit();
  const auto token = stats.begin("once");
  clock.now += 0.1;
  stats.end(token);
  stats.end(token);
  const auto summary = stats.summary();
  EXPECT_EQ(summary.running, 0);
  EXPECT_EQ(summary.calls_per_s, 1 / callback_window_s);
  EXPECT_EQ(summary.queued, 0) << "more ends than submissions never read as a negative backlog";
  EXPECT_NEAR(stats.busy_total(), 0.1, 1e-9);
}

class InstrumentedQueueTest : public CallbackStatsTest {
 protected:
  InstrumentedQueueTest() { instrument_executor(ui_thread.queue(), stats); }
  gui::ScopedUiQueue ui_thread;
  gui::UiQueue& queue() { return ui_thread.queue(); }
};

TEST_F(InstrumentedQueueTest, EntriesAreCountedWhenPostedAndTimedUnderTheirNames) {
  queue().post([this] { clock.now += 0.3; }, "slow_handler");
  queue().post([] {}, "quick");
  EXPECT_EQ(stats.summary().queued, 2);
  CallbackSummary inside;
  queue().post(
      [&] {
        clock.now += 0.01;
        inside = stats.summary();
      },
      "look");
  queue().run_pending();
  EXPECT_EQ(inside.current_name, "look") << "the entry running now";
  const auto after = stats.summary();
  EXPECT_EQ(after.queued, 0);
  EXPECT_EQ(after.worst_name, "slow_handler");
  EXPECT_NEAR(after.worst_ms, 300.0, 1e-6);
}

TEST_F(InstrumentedQueueTest, AnEntryThatThrowsStillEnds) {
  queue().post([] { throw std::runtime_error("boom"); }, "failing");
  queue().run_pending();
  const auto summary = stats.summary();
  EXPECT_EQ(summary.running, 0);
  EXPECT_EQ(summary.calls_per_s, 1 / callback_window_s);
}

TEST_F(InstrumentedQueueTest, DelayedEntriesNeverHideTheBacklog) {
  queue().post_after(
      0.0, [] {}, "timer");
  queue().post([] {}, "posted");
  EXPECT_EQ(stats.summary().queued, 1) << "a timer is not waiting behind anything";
  queue().run_pending();
  EXPECT_EQ(stats.summary().queued, 0);
  queue().post([] {}, "next");
  queue().post([] {}, "next");
  EXPECT_EQ(stats.summary().queued, 2) << "the timer's run did not eat into later posts";
}

TEST_F(InstrumentedQueueTest, AnEntryThatBeginsBeforeItsSubmissionIsReportedCountsOnce) {
  // The queue reports a post just after publishing it: the owner may run it in between.
  const auto observer = callback_observer(stats);
  observer.began("early");
  observer.ended("early", {});
  observer.submitted("early");
  EXPECT_EQ(stats.summary().queued, 0);
  observer.submitted("early");
  EXPECT_EQ(stats.summary().queued, 1) << "a later post of the same name counts again";
}

}  // namespace
}  // namespace trazzo::perf
