// The frame sampling monitor: histories of frame and stall times, the latest frame, the census
// schedule, and the snapshot that turns them into the readout's numbers.

#include <functional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "perf/fake_clock.hpp"
#include "perf/monitor.hpp"
#include "perf/render_timing.hpp"

namespace trazzo::perf {
namespace {

using ::testing::ElementsAre;

gui::FrameMetrics frame(std::uint64_t number, double events = 0.001, double rendering = 0.002,
                        double presenting = 0.003) {
  return {number, events, rendering, presenting, 1000, 1500, 3};
}

class MonitorTest : public ::testing::Test {
 protected:
  MonitorTest() {
    PerfMonitor::Services services;
    services.clock = clock.fn();
    services.callbacks = &stats;
    services.census = [this] {
      ++censuses;
      Scan scan;
      scan.plots = 2;
      scan.census = {{"PlotLine", 3, 300}};
      return scan;
    };
    monitor.set_services(services);
  }
  test::FakeClock clock;
  CallbackStats stats{clock.fn()};
  PerfMonitor monitor;
  int censuses = 0;
};

TEST_F(MonitorTest, TheFirstFrameStartsTheFrameHistoryButNoStall) {
  monitor.tick(frame(0));
  EXPECT_TRUE(monitor.frames().copy().empty()) << "frame 0: nothing drawn yet";
  monitor.tick(frame(1));
  EXPECT_THAT(monitor.frames().copy(), ElementsAre(0.006));
  EXPECT_TRUE(monitor.stalls().copy().empty());
}

TEST_F(MonitorTest, APassWithoutANewFrameChangesNothingAndCountsNothing) {
  monitor.set_consumers(1);
  monitor.tick(frame(1));
  ASSERT_EQ(censuses, 1);
  clock.now += 1.0;
  monitor.tick(frame(1));
  EXPECT_EQ(monitor.frames().copy().size(), 1u);
  EXPECT_EQ(censuses, 1) << "the census waits for a new frame even when due";
  EXPECT_DOUBLE_EQ(monitor.snapshot().metrics_age, 1.0);
}

TEST_F(MonitorTest, TheStallLeavesOutTheFrameTheLoopsSleepAndTheCallbacksItRan) {
  monitor.tick(frame(1));
  clock.now += 0.100;
  monitor.note_idle(0.050);
  stats.note_submit();
  const auto token = stats.begin("entry");
  clock.now += 0.020;
  stats.end(token);
  monitor.tick(frame(2));  // 0.120 s after the first, 0.006 s of it the frame itself
  ASSERT_EQ(monitor.stalls().copy().size(), 1u);
  EXPECT_NEAR(monitor.stalls().copy()[0], 0.120 - 0.006 - 0.050 - 0.020, 1e-12);
}

TEST_F(MonitorTest, AStallNeverGoesNegativeAndAnIdleStretchCountsWhole) {
  monitor.tick(frame(1));
  clock.now += 0.002;
  monitor.tick(frame(2));
  clock.now += 10.0;
  monitor.tick(frame(3));
  const auto stalls = monitor.stalls().copy();
  ASSERT_EQ(stalls.size(), 2u);
  EXPECT_EQ(stalls[0], 0.0);
  EXPECT_NEAR(stalls[1], 10.0 - 0.006, 1e-9);
}

TEST_F(MonitorTest, HistoriesKeepTheLatestFrames) {
  for (std::uint64_t n = 1; n <= frame_history + 1; ++n) monitor.tick(frame(n, 0, n * 1e-4, 0));
  const auto frames = monitor.frames().copy();
  ASSERT_EQ(frames.size(), frame_history);
  EXPECT_DOUBLE_EQ(frames.front(), 2e-4);
  EXPECT_DOUBLE_EQ(frames.back(), (frame_history + 1) * 1e-4);
}

TEST_F(MonitorTest, ConsumersNeverGoBelowZero) {
  monitor.set_consumers(-3);
  EXPECT_EQ(monitor.consumers(), 0);
  EXPECT_FALSE(monitor.active());
  monitor.set_consumers(2);
  EXPECT_EQ(monitor.consumers(), 2);
  EXPECT_TRUE(monitor.active());
}

TEST_F(MonitorTest, TheCensusRunsOnlyWhileSomeoneLooksAndAtMostEveryHalfSecond) {
  std::uint64_t n = 0;
  const auto frame_at = [&](double dt) {
    clock.now += dt;
    monitor.tick(frame(++n));
  };
  frame_at(0);
  frame_at(1.0);
  EXPECT_EQ(censuses, 0) << "nobody looks";
  monitor.set_consumers(1);
  frame_at(0.125);
  EXPECT_EQ(censuses, 1) << "due at once";
  frame_at(0.25);
  EXPECT_EQ(censuses, 1);
  frame_at(0.25);
  EXPECT_EQ(censuses, 2) << "exactly half a second later";
  monitor.set_consumers(0);
  frame_at(5.0);
  EXPECT_EQ(censuses, 2);
  EXPECT_EQ(monitor.snapshot().plots, 2) << "the last census stays";
}

TEST_F(MonitorTest, ACensusOfSeveralStepsTakesOneAFrameAndShowsTheLastFinishedOneMeanwhile) {
  int steps = 0;
  PerfMonitor::Services services;
  services.clock = clock.fn();
  services.callbacks = &stats;
  services.census = [&steps]() -> std::optional<Scan> {
    if (++steps % 3 != 0) return std::nullopt;
    Scan scan;
    scan.plots = steps / 3;
    return scan;
  };
  monitor.set_services(services);
  monitor.set_consumers(1);
  std::uint64_t n = 0;
  const auto frame_at = [&](double dt) {
    clock.now += dt;
    monitor.tick(frame(++n));
  };
  frame_at(0.0);
  frame_at(0.01);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(monitor.snapshot().plots, 0) << "nothing finished yet";
  frame_at(0.01);
  EXPECT_EQ(monitor.snapshot().plots, 1);
  frame_at(0.01);
  EXPECT_EQ(steps, 3) << "the next census is due half a second after this one began";
  frame_at(0.47);
  frame_at(0.01);
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(monitor.snapshot().plots, 1) << "the finished census stays while the next is counted";
  frame_at(0.01);
  EXPECT_EQ(monitor.snapshot().plots, 2);
}

TEST_F(MonitorTest, SnapshotBeforeAnyFrameHoldsDefaults) {
  const Snapshot s = monitor.snapshot();
  EXPECT_EQ(s.fps, 0.0);
  EXPECT_EQ(s.frames_counted, 0);
  EXPECT_EQ(s.frame_number, -1);
  EXPECT_EQ(s.metrics_age, 0.0);
  EXPECT_EQ(s.render_ms, 0.0);
  EXPECT_EQ(s.vertices, 0);
  EXPECT_EQ(s.plots, 0) << "no census yet";
  EXPECT_TRUE(s.census.empty());
}

TEST_F(MonitorTest, SnapshotAveragesTheHistoryAndCountsSlowFrames) {
  monitor.tick(frame(1, 0, slow_frame_s, 0));  // exactly the threshold: not slow
  clock.now += 0.05;
  monitor.tick(frame(2, 0, 0.030, 0));
  clock.now += 0.05;
  monitor.tick(frame(3, 0.001, 0.010, 0.002));
  const Snapshot s = monitor.snapshot();
  const double mean = (slow_frame_s + 0.030 + 0.013) / 3;
  EXPECT_DOUBLE_EQ(s.frame_ms, mean * 1000);
  EXPECT_NEAR(s.fps, 20, 1e-9) << "two frames presented after the first in 0.1 s";
  EXPECT_DOUBLE_EQ(s.frame_ms_worst, 30.0);
  EXPECT_EQ(s.slow_frames, 1);
  EXPECT_EQ(s.frames_counted, 3);
  EXPECT_DOUBLE_EQ(s.events_ms, 1.0);
  EXPECT_DOUBLE_EQ(s.render_ms, 10.0);
  EXPECT_DOUBLE_EQ(s.present_ms, 2.0);
  EXPECT_EQ(s.vertices, 1000);
  EXPECT_EQ(s.indices, 1500);
  EXPECT_EQ(s.windows, 3);
  EXPECT_EQ(s.frame_number, 3);
  EXPECT_NEAR(s.stall_ms, ((0.05 - 0.030) + (0.05 - 0.013)) / 2 * 1000, 1e-9);
}

TEST_F(MonitorTest, FramesOfZeroLengthGiveNoInfiniteRate) {
  monitor.tick(frame(1, 0, 0, 0));
  EXPECT_EQ(monitor.snapshot().fps, 0.0);
  monitor.tick(frame(2, 0, 0, 0));
  EXPECT_EQ(monitor.snapshot().fps, 0.0) << "two frames at one instant";
}

// The frame rate is the frames presented over the last second up to the latest, however short
// each frame's own work: a loop paced to 30 frames a second whose frames take 12 ms shows 30.
TEST_F(MonitorTest, TheFrameRateCountsTheFramesPresented) {
  struct Case {
    const char* loop;
    std::function<double(int)> spacing;  // before frame i (from 1), seconds
    int frames;
    double fps;
  };
  const Case cases[] = {
      {"paced to 30 frames a second", [](int) { return 1.0 / 30; }, 150, 30},
      {"29 frames a second", [](int) { return 1.0 / 29; }, 150, 29},
      {"60 frames a second, then 20: the last second counts",
       [](int i) { return i < 100 ? 1.0 / 60 : 1.0 / 20; }, 150, 20},
      {"a frame after a pause of 4 s", [](int) { return 4.0; }, 2, 0.25},
      {"two frames", [](int) { return 0.1; }, 2, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loop);
    PerfMonitor m;
    auto services = PerfMonitor::default_services();
    services.clock = clock.fn();
    services.callbacks = &stats;
    m.set_services(services);
    for (int i = 0; i < c.frames; ++i) {
      if (i > 0) clock.now += c.spacing(i);
      m.tick(frame(static_cast<std::uint64_t>(i + 1), 0.001, 0.008, 0.003));
    }
    EXPECT_NEAR(m.snapshot().fps, c.fps, 1e-6 * c.fps);
    EXPECT_NEAR(m.snapshot().frame_ms, 12.0, 1e-9) << "each frame's own work stays apart";
  }
}

TEST_F(MonitorTest, SnapshotCarriesCallbacksRasterEventsAndLoading) {
  auto services = PerfMonitor::default_services();
  services.clock = clock.fn();
  services.callbacks = &stats;
  services.raster_events = [] { return std::tuple<int, int, std::string>{3, 2, "axis limits"}; };
  services.files_loading = [] { return true; };
  services.threads = [] {
    return std::vector<platform::LiveThread>{{"trazzo", true}, {"file_queue_worker", false}};
  };
  monitor.set_services(services);
  stats.note_submit();
  stats.note_submit();
  const Snapshot s = monitor.snapshot();
  EXPECT_EQ(s.cb_queued, 2);
  EXPECT_EQ(s.bakes, 3);
  EXPECT_EQ(s.unfreezes, 2);
  EXPECT_EQ(s.unfreeze_reason, "axis limits");
  EXPECT_TRUE(s.loading_files);
  EXPECT_THAT(s.workers, ElementsAre("file_queue_worker"));

  services.raster_events = []() -> std::tuple<int, int, std::string> {
    throw std::runtime_error("gone");
  };
  services.files_loading = []() -> bool { throw std::runtime_error("gone"); };
  monitor.set_services(services);
  const Snapshot failed = monitor.snapshot();
  EXPECT_EQ(failed.bakes, 0);
  EXPECT_EQ(failed.unfreeze_reason, "");
  EXPECT_FALSE(failed.loading_files);
}

TEST(SnapshotPreferences, RasterSwitchAndTargetFrameRate) {
  auto& prefs = core::preferences();
  EXPECT_TRUE(raster_at_rest_preference());
  EXPECT_EQ(frame_rate_preference(), 120);
  prefs.set("raster_at_rest", false);
  prefs.set("frame_rate", 59.9);
  EXPECT_FALSE(raster_at_rest_preference());
  EXPECT_EQ(frame_rate_preference(), 59);
  prefs.set("frame_rate", "fast");
  EXPECT_EQ(frame_rate_preference(), 120);
  prefs.set("raster_at_rest", true);
  prefs.set("frame_rate", 120);
}

TEST(InterestingThreads, NamedWorkersInStartOrderAndTheUnnamedFoldedLast) {
  struct Case {
    std::vector<platform::LiveThread> threads;
    std::vector<std::string> workers;
  };
  const platform::LiveThread main{"trazzo", true};
  const std::vector<Case> cases = {
      {{main}, {}},
      {{main, {"Thread-3 (run)", false}}, {"1 unnamed worker"}},
      {{main, {"Thread-1", false}, {"asyncio_0", false}, {"ThreadPoolExecutor-0_0", false}},
       {"3 unnamed workers"}},
      {{main, {"file_queue_worker", false}, {"lazy_series_load", false}, {"Thread-7", false}},
       {"file_queue_worker", "lazy_series_load", "1 unnamed worker"}},
      {{main, {"line-raster", false}, {"line-raster", false}}, {"line-raster", "line-raster"}},
      {{main, {"my Thread-1", false}, {"thread-2", false}, {"", false}},
       {"my Thread-1", "thread-2", ""}},
      {{main, {"trazzo", false}, {"pool-1", false}}, {"pool-1", "1 unnamed worker"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(interesting_threads(c.threads), c.workers) << c.threads.size();
}

TEST(RenderTiming, KeepsTheLatestReportsSideBySide) {
  RenderTiming timing;
  timing.note(0.004, std::nullopt, 1.0);
  EXPECT_EQ(timing.walls.back(), 0.004);
  EXPECT_EQ(timing.cpus.back(), 0.004) << "no CPU time: the wall time stands in";
  for (int i = 1; i <= 600; ++i) timing.note(i, i / 2.0, 1.0 + i);
  EXPECT_EQ(timing.count, 601u);
  ASSERT_EQ(timing.walls.size(), render_records);
  EXPECT_EQ(timing.walls.front(), 1.0);
  EXPECT_EQ(timing.cpus.front(), 0.5);
  EXPECT_EQ(timing.ends.front(), 2.0);
}

}  // namespace
}  // namespace trazzo::perf
