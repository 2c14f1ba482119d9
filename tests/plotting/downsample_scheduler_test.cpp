#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_guard.hpp"
#include "platform/background.hpp"
#include "plotting/downsampling/scheduler.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting::downsampling {
namespace {

class FakeClock final : public Clock {
 public:
  double now() const override { return t.load(); }
  std::atomic<double> t{100.0};
};

ViewRequest view(double x_min, double x_max, std::optional<double> scale = 0.1) {
  return {{x_min, x_max, scale}, {0, 1, 0.01}, 1};
}

struct Ran {
  double x_min;
  double x_max;
  std::optional<double> scale;
  bool final;
  std::uint64_t seq;
  bool new_data;
  std::uint64_t serves;  // the number of the newest request it serves
};

class SchedulerTest : public testing::Test {
 protected:
  FakeClock clock;
  std::vector<Ran> ran;
  std::function<void(const PassTicket&)> during_pass;
  int holds = 0;
  // The plot cell's limits as the final pass re-reads them.
  double plot_x_min = 0.0;
  double plot_x_max = 10.0;
  DownsampleScheduler scheduler{clock,
                                [this](const PassTicket& t) {
                                  ran.push_back({t.view.x.min, t.view.x.max, t.view.x.scale,
                                                 t.final, t.seq, t.new_data, t.view.number});
                                  if (during_pass) during_pass(t);
                                },
                                [this](const ViewRequest& latest) {
                                  ViewRequest now = latest;
                                  now.x.min = plot_x_min;
                                  now.x.max = plot_x_max;
                                  return now;
                                },
                                [this] { ++holds; }};

  void at(double seconds) { clock.t = 100.0 + seconds; }
};

TEST_F(SchedulerTest, FirstRequestRunsAtOnceLaterOnesAreThrottled) {
  at(0.0);
  scheduler.request(view(0, 1));
  scheduler.run_due();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_FALSE(ran[0].final);

  at(0.04);
  scheduler.request(view(0, 2));
  EXPECT_DOUBLE_EQ(*scheduler.run_due(), 100.05)
      << "the next interactive pass waits for the throttle";
  EXPECT_EQ(ran.size(), 1u);
  at(0.05);
  scheduler.run_due();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].x_max, 2.0);
  EXPECT_GT(ran[1].seq, ran[0].seq);
  EXPECT_EQ(holds, 2);
}

TEST_F(SchedulerTest, RequestsMeanwhileCollapseIntoTheLast) {
  at(0.0);
  for (double end : {1.0, 2.0, 3.0}) scheduler.request(view(0, end));
  scheduler.run_due();
  scheduler.run_due();
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].x_max, 3.0);
}

TEST_F(SchedulerTest, FinalPassRunsOnceTheRequestsStopAndReReadsTheView) {
  // A stream of requests 0.1 s apart never lets the final pass start.
  for (double t : {0.0, 0.1, 0.2, 0.3}) {
    at(t);
    scheduler.request(view(t, t + 1, 0.25));
    scheduler.run_due();
    at(t + 0.09);
    scheduler.run_due();
  }
  for (const auto& r : ran) EXPECT_FALSE(r.final);
  at(0.449);
  EXPECT_DOUBLE_EQ(*scheduler.run_due(), 100.45);
  at(0.45);
  scheduler.run_due();
  ASSERT_TRUE(ran.back().final);
  EXPECT_EQ(ran.back().x_min, plot_x_min) << "limits read from the plot now";
  EXPECT_EQ(ran.back().x_max, plot_x_max);
  EXPECT_EQ(ran.back().scale, 0.25) << "the scale of the last request";
  EXPECT_EQ(scheduler.run_due(), std::nullopt) << "nothing waits after the final pass";
}

TEST_F(SchedulerTest, FinalPassIgnoresTheThrottleAndEmptiesThePendingSlot) {
  at(0.0);
  scheduler.request(view(0, 1));
  scheduler.run_due();
  at(0.149);
  scheduler.request(view(0, 2));  // final due at 0.299
  at(0.299);
  scheduler.run_due();
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_TRUE(ran[1].final);
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
}

TEST_F(SchedulerTest, InteractivePassInFlightStopsWhenTheFinalPassIsDue) {
  std::vector<bool> seen;
  during_pass = [&](const PassTicket& t) {
    seen.push_back(t.cancel->cancelled());
    at(0.2);
    seen.push_back(t.cancel->cancelled());
  };
  at(0.0);
  scheduler.request(view(0, 1));
  scheduler.run_due();
  EXPECT_EQ(seen, (std::vector<bool>{false, true}));
  during_pass = nullptr;
  scheduler.run_due();
  EXPECT_TRUE(ran.back().final);
}

// Each lane runs only its own passes: the moving lane an interactive pass whose throttle has
// passed, the settled lane a due final pass or a redraw; and the moving lane does not start a
// pass for a view that the settled work due now serves.
TEST_F(SchedulerTest, EachLaneRunsOnlyItsOwnPasses) {
  at(0.0);
  scheduler.request(view(0, 1));
  DueWork next = scheduler.run_due(PassLane::settled);
  EXPECT_TRUE(ran.empty()) << "no final pass is due yet";
  EXPECT_DOUBLE_EQ(next.settled.value_or(0), 100.15);
  EXPECT_LE(next.moving.value_or(1e9), 100.0) << "the first interactive pass is due at once";
  scheduler.run_due(PassLane::moving);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_FALSE(ran[0].final);

  at(0.1);
  scheduler.request(view(0, 2));  // final due at 0.25
  at(0.3);
  next = scheduler.run_due(PassLane::moving);
  EXPECT_EQ(ran.size(), 1u) << "the final pass due serves the pending view";
  EXPECT_EQ(next.moving, std::nullopt);
  EXPECT_DOUBLE_EQ(next.settled.value_or(0), 100.25);
  next = scheduler.run_due(PassLane::settled);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_TRUE(ran[1].final);
  EXPECT_EQ(next.settled, std::nullopt);
  EXPECT_EQ(next.moving, std::nullopt);

  scheduler.request_redraw(view(0, 2));
  EXPECT_EQ(scheduler.run_due(PassLane::moving).moving, std::nullopt);
  scheduler.run_due(PassLane::settled);
  ASSERT_EQ(ran.size(), 3u);
  EXPECT_TRUE(ran[2].new_data);
}

TEST_F(SchedulerTest, NewRequestCancelsTheFinalPassInFlight) {
  at(0.0);
  scheduler.request(view(0, 1));
  scheduler.run_due();
  at(0.2);
  bool cancelled = false;
  during_pass = [&](const PassTicket& t) {
    EXPECT_TRUE(t.final);
    EXPECT_FALSE(t.cancel->cancelled());
    scheduler.request(view(5, 6));
    cancelled = t.cancel->cancelled();
  };
  scheduler.run_due();
  EXPECT_TRUE(cancelled);
  during_pass = nullptr;
  at(0.25);
  scheduler.run_due();
  EXPECT_EQ(ran.back().x_max, 6.0);
  EXPECT_FALSE(ran.back().final);
}

// A live refresh ten times a second, each one moving the view a little (the follow glide)
// and asking for a redraw of the new data: every refresh gets its final pass at once,
// although requests never pause long enough for the debounced final pass.
TEST_F(SchedulerTest, RedrawsForNewDataRunAtOnceThoughTheViewKeepsMoving) {
  bool cancelled_by_request = false;
  for (int i = 0; i < 10; ++i) {
    const double t = 0.1 * i;
    at(t);
    scheduler.request(view(t, t + 1));
    scheduler.request_redraw(view(t, t + 1));
    EXPECT_FALSE(scheduler.at_rest());
    during_pass = [&](const PassTicket& ticket) {
      if (!ticket.new_data) return;
      scheduler.request(view(t, t + 1.01));  // the view moves on while it runs
      cancelled_by_request = cancelled_by_request || ticket.cancel->cancelled();
    };
    const auto before = ran.size();
    scheduler.run_due();
    during_pass = nullptr;
    ASSERT_EQ(ran.size(), before + 1);
    EXPECT_TRUE(ran.back().final);
    EXPECT_TRUE(ran.back().new_data);
    EXPECT_EQ(ran.back().x_min, plot_x_min) << "a final pass reads the plot's limits";
    at(t + 0.06);
    scheduler.run_due();  // the interactive pass of the moved view
    EXPECT_FALSE(ran.back().final);
  }
  EXPECT_FALSE(cancelled_by_request);
  for (const auto& r : ran) EXPECT_EQ(r.final, r.new_data) << "no debounced final pass yet";

  // The debounce of the moving view holds as before.
  at(0.9 + 0.14);
  scheduler.run_due();
  EXPECT_FALSE(ran.back().final);
  at(0.9 + 0.16);
  scheduler.run_due();
  EXPECT_TRUE(ran.back().final);
  EXPECT_FALSE(ran.back().new_data);
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  EXPECT_TRUE(scheduler.at_rest());
}

TEST_F(SchedulerTest, RedrawsAskedForMeanwhileCollapseAndCancelForgetsThem) {
  at(0.0);
  during_pass = [&](const PassTicket&) {
    scheduler.request_redraw(view(0, 2));
    scheduler.request_redraw(view(0, 3));
  };
  scheduler.request_redraw(view(0, 1));
  EXPECT_EQ(holds, 1) << "the frozen image waits for the redraw";
  EXPECT_DOUBLE_EQ(*scheduler.run_due(), 100.0) << "the next redraw is due at once";
  during_pass = nullptr;
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_TRUE(ran[1].new_data);
  EXPECT_EQ(ran[1].scale, 0.1);

  // An interactive request held back by the throttle is served by the redraw.
  at(0.01);
  scheduler.request(view(0, 5));
  scheduler.request_redraw(view(0, 5));
  scheduler.run_due();
  EXPECT_TRUE(ran.back().new_data);
  at(0.1);
  scheduler.run_due();
  EXPECT_EQ(ran.size(), 3u) << "no interactive pass after it";

  scheduler.request_redraw(view(0, 4));
  scheduler.cancel();
  EXPECT_TRUE(scheduler.at_rest());
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  EXPECT_EQ(ran.size(), 3u);
}

// Whoever asks learns which pass answers it: every request gets a higher number, and each pass
// carries the number of the newest request whose view it serves.
TEST_F(SchedulerTest, EachPassCarriesTheNumberOfTheNewestRequestItServes) {
  at(0.0);
  const std::uint64_t first = scheduler.request(view(0, 1));
  scheduler.run_due();
  at(0.06);
  const std::uint64_t second = scheduler.request(view(0, 2));
  const std::uint64_t third = scheduler.request(view(0, 3));
  scheduler.run_due();
  const std::uint64_t redraw = scheduler.request_redraw(view(0, 3));
  scheduler.run_due();
  at(0.3);
  scheduler.run_due();
  const std::uint64_t set_by_code = scheduler.request_final(view(0, 4));
  scheduler.run_due();
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, redraw);
  EXPECT_LT(redraw, set_by_code);
  ASSERT_EQ(ran.size(), 5u);
  const struct {
    bool final, new_data;
    std::uint64_t serves;
  } expected[] = {{false, false, first},
                  {false, false, third},  // the requests meanwhile collapsed into the last
                  {true, true, redraw},
                  {true, false, third},  // the debounced pass of the last view asked for
                  {true, false, set_by_code}};
  for (std::size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].final, expected[i].final) << i;
    EXPECT_EQ(ran[i].new_data, expected[i].new_data) << i;
    EXPECT_EQ(ran[i].serves, expected[i].serves) << i;
  }
}

TEST_F(SchedulerTest, WithoutRequestNothingRuns) {
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  at(10.0);
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  EXPECT_TRUE(ran.empty());
}

TEST_F(SchedulerTest, FailingPassIsLoggedAndTheNextRequestServed) {
  test::LogCapture errors("ERROR");
  during_pass = [](const PassTicket&) { throw std::runtime_error("boom"); };
  at(0.0);
  scheduler.request(view(0, 1));
  scheduler.run_due();
  during_pass = nullptr;
  at(0.06);
  scheduler.request(view(0, 2));
  scheduler.run_due();
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"error Downsample failed: boom"});
}

TEST_F(SchedulerTest, CancelStopsThePassInFlightAndForgetsWhatWaits) {
  at(0.0);
  bool cancelled = false;
  during_pass = [&](const PassTicket& t) {
    scheduler.request(view(0, 2));
    scheduler.cancel();
    cancelled = t.cancel->cancelled();
  };
  scheduler.request(view(0, 1));
  scheduler.run_due();
  EXPECT_TRUE(cancelled);
  at(5.0);
  EXPECT_EQ(scheduler.run_due(), std::nullopt);
  EXPECT_EQ(ran.size(), 1u);
}

// The interactive passes run on a "downsample" thread in the background; the final pass,
// which the picture the user waits for is made of, on the "final-pass" thread at the
// program's own priority.
TEST(DownsampleWorker, ABurstRunsInTheBackgroundThenTheFinalPassAtTheWindowsPriority) {
  core::SteadyClock clock;
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::vector<std::pair<double, bool>> passes;
  std::vector<std::pair<std::string, bool>> threads;  // name, in the background
  DownsampleScheduler scheduler(clock,
                                [&](const PassTicket& t) {
                                  std::unique_lock lock(mutex);
                                  passes.emplace_back(t.view.x.max, t.final);
                                  threads.emplace_back(core::current_thread_name(),
                                                       platform::current_thread_is_background());
                                  changed.notify_all();
                                  changed.wait(lock, [&] { return release; });
                                },
                                {}, {}, {0.01, 0.05});
  DownsampleWorker worker(scheduler, clock);

  scheduler.request(view(0, 1));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return passes.size() == 1; });
  }
  for (double end : {2.0, 3.0, 4.0}) scheduler.request(view(0, end));
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                               [&] { return !passes.empty() && passes.back().second; }));
  // The first pass, one pass for the burst's last view, the final pass.
  ASSERT_EQ(passes.size(), 3u);
  EXPECT_EQ(passes[1], (std::pair<double, bool>{4.0, false}));
  EXPECT_EQ(passes[2], (std::pair<double, bool>{4.0, true}));
  const bool lowered = platform::below_normal_priority_available();
  EXPECT_EQ(threads[0], (std::pair<std::string, bool>{"downsample", lowered}));
  EXPECT_EQ(threads[1], (std::pair<std::string, bool>{"downsample", lowered}));
  EXPECT_EQ(threads[2], (std::pair<std::string, bool>{"final-pass", false}));
}

TEST(DownsampleWorker, ClosingCancelsThePassInFlight) {
  core::SteadyClock clock;
  std::atomic<bool> started = false;
  std::atomic<bool> saw_cancel = false;
  DownsampleScheduler scheduler(clock,
                                [&](const PassTicket& t) {
                                  started = true;
                                  while (!t.cancel->cancelled())
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  saw_cancel = true;
                                },
                                {}, {}, {0.01, 60.0});
  {
    DownsampleWorker worker(scheduler, clock);
    scheduler.request(view(0, 1));
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(saw_cancel);
}

std::size_t threads_of_this_process() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)task;
    ++n;
  }
  return n;
}

// Many tabs share the pool's threads, and every one of them is served.
TEST(DownsampleWorker, ManyTabsShareTheBoundedPool) {
  constexpr std::size_t tabs = 300;
  core::SteadyClock clock;
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::size_t> served;
  std::vector<std::unique_ptr<DownsampleScheduler>> schedulers;
  for (std::size_t i = 0; i < tabs; ++i)
    schedulers.push_back(std::make_unique<DownsampleScheduler>(
        clock,
        [&, i](const PassTicket& t) {
          if (!t.final) return;
          std::lock_guard lock(mutex);
          served.insert(i);
          changed.notify_all();
        },
        DownsampleScheduler::ReadView{}, std::function<void()>{},
        DownsampleScheduler::Settings{0.0, 0.001}));
  const std::size_t before = threads_of_this_process();
  std::vector<std::unique_ptr<DownsampleWorker>> workers;
  for (auto& scheduler : schedulers)
    workers.push_back(std::make_unique<DownsampleWorker>(*scheduler, clock));
  // The pool has the final-pass thread and at most four more; the first worker may start them.
  EXPECT_LE(threads_of_this_process(), before + 5);

  for (auto& scheduler : schedulers) scheduler->request(view(0, 1));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(
      changed.wait_for(lock, std::chrono::seconds(30), [&] { return served.size() == tabs; }));
}

}  // namespace
}  // namespace trazzo::plotting::downsampling
