// The UI queue without a window.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "core/scope_guard.hpp"
#include "gui/ui_queue.hpp"
#include "support/log_capture.hpp"

namespace trazzo::gui {
namespace {

using namespace std::chrono_literals;
using Clock = UiQueue::Clock;

TEST(UiQueue, RunsEntriesInTheOrderTheyWerePosted) {
  UiQueue queue;
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) queue.post([&order, i] { order.push_back(i); });
  EXPECT_EQ(queue.run_pending(), 5u);
  EXPECT_THAT(order, testing::ElementsAre(0, 1, 2, 3, 4));
}

TEST(UiQueue, EntryPostedWhileDrainingWaitsForTheNextDrain) {
  UiQueue queue;
  std::vector<std::string> order;
  queue.post([&] {
    order.push_back("first");
    queue.post([&] { order.push_back("posted from first"); });
  });
  queue.post([&] { order.push_back("second"); });
  queue.run_pending();
  EXPECT_THAT(order, testing::ElementsAre("first", "second"));
  EXPECT_EQ(queue.queued_at_last_drain(), 2u);
  queue.run_pending();
  EXPECT_THAT(order, testing::ElementsAre("first", "second", "posted from first"));
}

// What an entry throws is logged with the entry's name, and the entries after it run.
TEST(UiQueue, FailingEntryIsLoggedAndDoesNotStopTheOnesAfterIt) {
  UiQueue queue;
  const test::LogCapture log("ERROR");
  bool later_ran = false;
  queue.post([] { throw std::runtime_error("broken hook"); }, "broken");
  queue.post([] { throw 42; }, "thrown number");
  queue.post([&] { later_ran = true; });
  queue.run_pending();
  EXPECT_TRUE(later_ran);
  EXPECT_THAT(log.lines(),
              testing::ElementsAre("error [UI QUEUE] broken failed: broken hook",
                                   "error [UI QUEUE] thrown number failed with an unknown error"));
}

TEST(UiQueue, CallFromAWorkerRunsOnTheOwnerThread) {
  UiQueue queue;
  std::future<std::thread::id> result;
  std::jthread worker([&] { result = queue.call([] { return std::this_thread::get_id(); }); });
  worker.join();
  EXPECT_EQ(result.wait_for(0s), std::future_status::timeout);
  queue.run_pending();
  EXPECT_EQ(result.get(), std::this_thread::get_id());
}

TEST(UiQueue, CallOnTheOwnerThreadRunsInline) {
  UiQueue queue;
  auto result = queue.call([] { return 42; });
  EXPECT_EQ(result.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(result.get(), 42);
}

TEST(UiQueue, CallHandsBackTheEntrysException) {
  UiQueue queue;
  std::future<void> result;
  std::jthread([&] {
    result = queue.call([] { throw std::invalid_argument("no such tab"); });
  }).join();
  queue.run_pending();
  EXPECT_THROW(result.get(), std::invalid_argument);
}

TEST(UiQueue, StopFailsPendingCallsAndDropsLaterPosts) {
  UiQueue queue;
  std::future<int> pending;
  std::jthread([&] { pending = queue.call([] { return 1; }); }).join();
  bool timer_ran = false;
  queue.post_after(0.0, [&] { timer_ran = true; });

  queue.stop();
  EXPECT_THROW(pending.get(), QueueStopped);

  std::future<int> late;
  std::jthread([&] { late = queue.call([] { return 2; }); }).join();
  EXPECT_THROW(late.get(), QueueStopped);
  bool posted_ran = false;
  queue.post([&] { posted_ran = true; });
  EXPECT_EQ(queue.run_pending(), 0u);
  EXPECT_FALSE(timer_ran);
  EXPECT_FALSE(posted_ran);
}

TEST(UiQueue, PostAfterRunsTimersByDueTimeAndNotBefore) {
  UiQueue queue;
  std::vector<std::string> order;
  const auto start = Clock::now();
  Clock::time_point late_ran_at;
  queue.post_after(0.08, [&] {
    order.push_back("later");
    late_ran_at = Clock::now();
  });
  queue.post_after(0.02, [&] { order.push_back("sooner"); });
  EXPECT_EQ(queue.run_pending(), 0u);
  ASSERT_TRUE(queue.next_timer().has_value());

  queue.wait_and_run_until(start + 500ms);
  EXPECT_THAT(order, testing::ElementsAre("sooner", "later"));
  EXPECT_GE(late_ran_at - start, 80ms);
  EXPECT_FALSE(queue.next_timer().has_value());
}

TEST(UiQueue, TimersComeDueOnTheUiClockAlone) {
  core::ManualClock clock(50.0);
  core::ScopedUiClock installed(clock);
  UiQueue queue;
  std::vector<std::string> ran;
  queue.post_after(0.5, [&] { ran.push_back("half a second"); });
  queue.post_after(2.0, [&] { ran.push_back("two seconds"); });

  // Real time passing brings nothing due while the clock stands; the pacing wait sleeps to
  // its deadline instead of spinning.
  const auto start = Clock::now();
  queue.wait_and_run_until(start + 30ms);
  EXPECT_GE(Clock::now() - start, 30ms);
  EXPECT_TRUE(ran.empty());
  EXPECT_FALSE(queue.has_ready());

  clock.advance(0.5);
  EXPECT_TRUE(queue.has_ready());
  EXPECT_EQ(queue.run_pending(), 1u);
  clock.advance(1.25);
  EXPECT_EQ(queue.run_pending(), 0u);
  clock.advance(0.25);
  queue.run_pending();
  EXPECT_THAT(ran, testing::ElementsAre("half a second", "two seconds"));
}

TEST(UiQueue, PacingWaitRunsWhatAWorkerPostsMeanwhile) {
  UiQueue queue;
  std::atomic<bool> ran{false};
  Clock::time_point ran_at;
  const auto deadline = Clock::now() + 1s;
  std::jthread worker([&] {
    std::this_thread::sleep_for(20ms);
    queue.post([&] {
      ran = true;
      ran_at = Clock::now();
    });
  });
  queue.wait_and_run_until(deadline);
  EXPECT_TRUE(ran);
  EXPECT_LT(ran_at, deadline);
}

// Work split into entries that each post the next (a drop's slices) lets the frame come at
// the pacing deadline instead of running to its end inside one wait.
TEST(UiQueue, PacingWaitEndsAtItsDeadlineThoughEntriesKeepComing) {
  UiQueue queue;
  constexpr int slices = 1000;
  int ran = 0;
  std::function<void()> slice = [&] {
    std::this_thread::sleep_for(1ms);
    if (++ran < slices) queue.post(slice);
  };
  queue.post(slice);
  queue.wait_and_run_until(Clock::now() + 20ms);
  EXPECT_LT(ran, slices);
  ASSERT_TRUE(queue.has_ready());

  const int before = ran;
  EXPECT_EQ(queue.run_pending(), 1u);
  EXPECT_EQ(ran, before + 1);
}

// A picture ready to show ends the pacing wait once the entry that made it has run; one asked
// for before a frame has come is that frame's, and the next wait paces as ever.
TEST(UiQueue, AnEntryEndsThePacingWaitForAFrameAtOnce) {
  UiQueue queue;
  std::vector<std::string> ran;
  const auto deadline = Clock::now() + 10s;
  std::jthread worker([&] {
    std::this_thread::sleep_for(20ms);
    queue.post([&] {
      ran.push_back("picture");
      queue.end_wait();
    });
  });
  queue.wait_and_run_until(deadline);
  EXPECT_THAT(ran, testing::ElementsAre("picture"));
  EXPECT_LT(Clock::now(), deadline);

  queue.end_wait();
  queue.frame_ended();
  const auto start = Clock::now();
  queue.wait_and_run_until(start + 30ms);
  EXPECT_GE(Clock::now() - start, 30ms);
}

TEST(UiQueue, ObserverSeesEveryEntry) {
  UiQueue queue;
  std::vector<std::string> seen;
  queue.set_observer(
      {.submitted = [&](const std::string& name) { seen.push_back("submit " + name); },
       .began = [&](const std::string& name) { seen.push_back("begin " + name); },
       .ended = [&](const std::string& name, Clock::duration) { seen.push_back("end " + name); }});
  queue.post([] {}, "click:Open");
  queue.post([] {}, "load_done");
  queue.run_pending();
  EXPECT_THAT(seen,
              testing::ElementsAre("submit click:Open", "submit load_done", "begin click:Open",
                                   "end click:Open", "begin load_done", "end load_done"));
}

TEST(UiGlobals, RouteToTheInstalledQueue) {
  UiQueue queue;
  ui::install(&queue);
  const core::AtExit uninstall([] { ui::install(nullptr); });  // the queue dies with the test
  bool posted = false;
  ui::post([&] { posted = true; });
  std::atomic<bool> worker_is_ui{true};
  std::jthread([&] { worker_is_ui = ui::is_ui_thread(); }).join();
  EXPECT_TRUE(ui::is_ui_thread());
  EXPECT_FALSE(worker_is_ui);
  queue.run_pending();
  EXPECT_TRUE(posted);

  ui::install(nullptr);
  EXPECT_FALSE(ui::is_ui_thread());
  EXPECT_THROW(ui::call([] { return 0; }).get(), QueueStopped);
}

// A task a stopped queue drops may hold the last reference to something whose destructor posts
// again, on the posting thread: the post returns rather than waiting on itself.
TEST(UiGlobals, ATaskDroppedByAStoppedQueueMayPostAsItIsDestroyed) {
  UiQueue queue;
  ui::install(&queue);
  const core::AtExit uninstall([] { ui::install(nullptr); });
  queue.stop();
  struct PostsWhenDestroyed {
    ~PostsWhenDestroyed() {
      ui::post([] {}, "from_a_destructor");
    }
  };
  auto holder = std::make_shared<PostsWhenDestroyed>();
  std::jthread worker([holder = std::move(holder)]() mutable {
    ui::post([last = std::move(holder)] {}, "holds_the_last_reference");
  });
  worker.join();  // hangs when the second post waits for the first
}

}  // namespace
}  // namespace trazzo::gui
