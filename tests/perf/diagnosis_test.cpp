// The bottleneck diagnosis as tables of snapshots and the causes they give.

#include <functional>

#include <gtest/gtest.h>

#include "perf/diagnosis.hpp"

namespace trazzo::perf {
namespace {

std::vector<std::pair<std::string, std::string>> headlines(const std::vector<Cause>& causes) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& c : causes) out.emplace_back(c.severity, c.headline);
  return out;
}

struct Case {
  const char* name;
  std::function<void(Snapshot&)> set;
  std::vector<std::pair<std::string, std::string>> expected;
};

const std::pair<std::string, std::string> nothing{"ok", "Nothing is holding the frame back"};

TEST(Diagnose, EachRuleAtItsThresholds) {
  const std::vector<Case> cases = {
      {"defaults", [](Snapshot&) {}, {nothing}},
      {"blocked at exactly 500 ms",
       [](Snapshot& s) {
         s.cb_current_ms = 500;
         s.cb_current_name.assign("exactly_500");
       },
       {nothing}},
      {"blocked",
       [](Snapshot& s) {
         s.cb_current_ms = 1250;
         s.cb_current_name = "slow_handler";
         s.cb_busy = 0.9;
       },
       {{"warn", "Callback thread blocked in slow_handler"}}},
      {"blocked without a name",
       [](Snapshot& s) {
         s.cb_current_ms = 600;
         s.cb_busy = 0.75;
       },
       {{"warn", "Callback thread 75% busy"}}},
      {"busy at exactly 0.6", [](Snapshot& s) { s.cb_busy = 0.6; }, {nothing}},
      {"busy hides the backlog",
       [](Snapshot& s) {
         s.cb_busy = 0.7;
         s.cb_queued = 50;
       },
       {{"warn", "Callback thread 70% busy"}}},
      {"four queued", [](Snapshot& s) { s.cb_queued = 4; }, {nothing}},
      {"five queued", [](Snapshot& s) { s.cb_queued = 5; }, {{"warn", "5 callbacks queued"}}},
      {"loading hides the stall",
       [](Snapshot& s) {
         s.loading_files = true;
         s.stall_ms = 40.0;
       },
       {{"warn", "Loading files in the background"}}},
      {"stall at exactly 5 ms", [](Snapshot& s) { s.stall_ms = 5.0; }, {nothing}},
      {"stall",
       [](Snapshot& s) { s.stall_ms = 12.06; },
       {{"warn", "Main loop stalling 12.1ms between frames"}}},
      {"zombies",
       [](Snapshot& s) { s.zombie_lines = 2; },
       {{"warn", "2 frozen series are still drawing"}}},
      {"two bakes", [](Snapshot& s) { s.bakes = 2; }, {nothing}},
      {"three bakes", [](Snapshot& s) { s.bakes = 3; }, {{"warn", "Plot re-baked 3 times in 5s"}}},
      {"50,000 unexplained",
       [](Snapshot& s) {
         s.all_points = 150000;
         s.points = 100000;
       },
       {nothing}},
      {"50,001 unexplained",
       [](Snapshot& s) {
         s.all_points = 150001;
         s.points = 100000;
       },
       {{"warn", "50,001 points drawn by items that are not live series"}}},
      {"rendering at exactly 8 ms, much geometry",
       [](Snapshot& s) {
         s.render_ms = 8.0;
         s.points = 500001;
         s.live_lines = 3;
       },
       {{"info", "500,001 points live across 3 series"}}},
      {"much geometry without live series",
       [](Snapshot& s) {
         s.points = 500001;
         s.all_points = 500001;
       },
       {nothing}},
      {"rendering hides the geometry note",
       [](Snapshot& s) {
         s.render_ms = 9.0;
         s.points = 600000;
         s.live_lines = 3;
         s.all_points = 600000;
       },
       {{"warn", "Rendering costs 9.0ms/frame"}}},
      {"display with render at exactly 4 ms",
       [](Snapshot& s) {
         s.present_ms = 12.0;
         s.render_ms = 4.0;
       },
       {nothing}},
      {"display",
       [](Snapshot& s) {
         s.present_ms = 12.0;
         s.render_ms = 3.9;
       },
       {{"info", "Waiting 12.0ms on the display"}}},
      {"events",
       [](Snapshot& s) { s.events_ms = 4.5; },
       {{"info", "Event handling costs 4.5ms/frame"}}},
      {"age exactly 1 s", [](Snapshot& s) { s.metrics_age = 1.0; }, {nothing}},
      {"age 2.5 s",
       [](Snapshot& s) { s.metrics_age = 2.5; },
       {{"info", "Frame numbers are 2s old"}}},
      {"vertices, no plots",
       [](Snapshot& s) {
         s.vertices = 1000001;
         s.metrics_age = 0.5;
       },
       {{"warn", "1,000,001 GPU vertices and the scan found no plots"}}},
      {"vertices, few points",
       [](Snapshot& s) {
         s.vertices = 1000001;
         s.plots = 2;
         s.all_points = 19999;
       },
       {{"warn", "1,000,001 GPU vertices but only 19,999 points in visible plots"}}},
      {"vertices, enough points",
       [](Snapshot& s) {
         s.vertices = 1000001;
         s.plots = 2;
         s.all_points = 20000;
       },
       {nothing}},
      {"vertices of an old frame",
       [](Snapshot& s) {
         s.vertices = 1000001;
         s.metrics_age = 1.5;
       },
       {{"info", "Frame numbers are 2s old"}}},
      {"info before a later warning",
       [](Snapshot& s) {
         s.events_ms = 5.0;
         s.vertices = 2000000;
       },
       {{"info", "Event handling costs 5.0ms/frame"},
        {"warn", "2,000,000 GPU vertices and the scan found no plots"}}},
  };
  for (const auto& c : cases) {
    Snapshot s;
    c.set(s);
    EXPECT_EQ(headlines(diagnose(s)), c.expected) << c.name;
  }
}

TEST(Diagnose, NineCausesAtMostInRuleOrder) {
  Snapshot s;
  s.cb_current_ms = 900;
  s.cb_current_name = "h";
  s.loading_files = true;
  s.zombie_lines = 1;
  s.bakes = 4;
  s.all_points = 2000000;
  s.points = 600000;
  s.live_lines = 2;
  s.present_ms = 11;
  s.events_ms = 5;
  s.metrics_age = 3;
  const auto causes = diagnose(s);
  ASSERT_EQ(causes.size(), 9u);
  EXPECT_EQ(causes[0].headline, "Callback thread blocked in h");
  EXPECT_EQ(causes[1].headline, "Loading files in the background");
  EXPECT_EQ(causes[4].headline, "1,400,000 points drawn by items that are not live series");
  EXPECT_EQ(causes[5].headline, "600,000 points live across 2 series");
  EXPECT_EQ(causes[8].headline, "Frame numbers are 3s old");
}

TEST(Diagnose, DetailsCarryTheirNumbersAndFallbacks) {
  struct DetailCase {
    const char* name;
    std::function<void(Snapshot&)> set;
    std::string detail;  // of the first cause
  };
  const std::vector<DetailCase> cases = {
      {"defaults", [](Snapshot&) {}, "0 FPS with 0.0ms of rendering and an idle callback thread."},
      {"blocked, 1.25 s rounds to even",
       [](Snapshot& s) {
         s.cb_current_ms = 1250.0;
         s.cb_current_name = "slow_handler";
         s.cb_queued = 3;
       },
       "Running for 1.2s. Every click, drag and axis handler is queued behind it (3 waiting)."},
      {"busy without a worst name",
       [](Snapshot& s) {
         s.cb_busy = 0.75;
         s.cb_rate = 41.6;
         s.cb_worst_ms = 20.5;
       },
       "42 callbacks/s; slowest ? at 20ms. Callbacks run on one shared thread, so this delays "
       "unrelated "
       "interactions."},
      {"stall without workers", [](Snapshot& s) { s.stall_ms = 6; },
       "Time lost outside rendering and the callback thread - the main thread waiting on a lock "
       "that a worker "
       "thread holds. Active: none."},
      {"stall with workers",
       [](Snapshot& s) {
         s.stall_ms = 6;
         s.workers = {"file_queue_worker", "2 unnamed workers"};
       },
       "Time lost outside rendering and the callback thread - the main thread waiting on a lock "
       "that a worker "
       "thread holds. Active: file_queue_worker, 2 unnamed workers."},
      {"loading",
       [](Snapshot& s) {
         s.loading_files = true;
         s.stall_ms = 40.0;
       },
       "file_queue_worker competes with the main thread for CPU, memory and shared locks; the main "
       "loop is "
       "stalling 40.0ms between frames."},
      {"bakes without a reason", [](Snapshot& s) { s.bakes = 3; },
       "Something keeps invalidating it: unknown changed. Every bake is a full ImPlot render on "
       "the main thread, "
       "and that frame is the hitch you feel. Zooming or panning costs one bake each time the view "
       "stays still "
       "for the settle delay."},
      {"rendering, nothing frozen",
       [](Snapshot& s) {
         s.render_ms = 9;
         s.plots = 2;
         s.live_lines = 4;
         s.points = 1234567;
         s.all_points = 1234567;
         s.vertices = 2000;
       },
       "4 live series, 1,234,567 points, 2,000 vertices submitted. No plot is frozen: "
       "raster-at-rest re-arms only "
       "once the view is quiet, so continuous interaction keeps every line live."},
      {"rendering, raster off",
       [](Snapshot& s) {
         s.render_ms = 9;
         s.frozen_plots = 1;
         s.raster_enabled = false;
       },
       "0 live series, 0 points, 0 vertices submitted. Raster-at-rest is off in Preferences > "
       "Plotting."},
      {"rendering, a plot frozen",
       [](Snapshot& s) {
         s.render_ms = 9;
         s.plots = 2;
         s.frozen_plots = 1;
       },
       "0 live series, 0 points, 0 vertices submitted."},
      {"rendering, no plots", [](Snapshot& s) { s.render_ms = 9; },
       "0 live series, 0 points, 0 vertices submitted."},
      {"display",
       [](Snapshot& s) {
         s.present_ms = 12;
         s.target_fps = 60;
       },
       "Frame submission/vsync, expected when capped at 60 FPS."},
      {"stale",
       [](Snapshot& s) {
         s.metrics_age = 2;
         s.frame_number = 1234567;
       },
       "Nothing has rendered since frame 1,234,567: the app draws only when something changes. "
       "Vertices, frame "
       "time and the timing split all describe that frame, not now - the item counts below are "
       "current."},
      {"unexplained, empty census", [](Snapshot& s) { s.all_points = 60000; },
       "Heaviest: unknown. Raster-at-rest parks PlotLine only, so these keep redrawing every frame "
       "even while the "
       "plot reads as frozen."},
      {"outside the census, nothing counted",
       [](Snapshot& s) {
         s.vertices = 2000000;
         s.plots = 1;
       },
       "The geometry is coming from somewhere this scan does not reach - a plot on another tab "
       "still rendering, "
       "or non-plot UI. Census: nothing counted."},
  };
  for (const auto& c : cases) {
    Snapshot s;
    c.set(s);
    EXPECT_EQ(diagnose(s).at(0).detail, c.detail) << c.name;
  }
}

TEST(Heaviest, RanksByPointsThenLabelAndHonoursExclusionsAndLimit) {
  const Census census = {{"PlotLine", 12, 2400000},  {"PlotShadedLine", 4, 800000},
                         {"PlotScatter", 1, 800000}, {"PlotInfLines", 3, 6},
                         {"DrawInPlot", 2, 0},       {"PlotLine (parked but DRAWING)", 1, 10}};
  EXPECT_EQ(
      heaviest(census, {"PlotLine", "PlotLine (frozen)", "PlotStairs", "PlotStairs (frozen)"}),
      "PlotShadedLine x4 (800,000 pts), PlotScatter x1 (800,000 pts), PlotLine (parked but "
      "DRAWING) x1 (10 pts)");
  EXPECT_EQ(heaviest(census),
            "PlotLine x12 (2,400,000 pts), PlotShadedLine x4 (800,000 pts), PlotScatter x1 "
            "(800,000 pts)");
  EXPECT_EQ(heaviest({}), "");
  EXPECT_EQ(heaviest({{"DrawInPlot", 2, 0}}), "");
}

TEST(NumberForms, FixedPointRoundsTiesToEvenAndGroupsKeepTheSign) {
  EXPECT_EQ(fixed(0.5, 0), "0");
  EXPECT_EQ(fixed(2.5, 0), "2");
  EXPECT_EQ(fixed(72.6, 0), "73");
  EXPECT_EQ(fixed(0.125, 2), "0.12");
  EXPECT_EQ(fixed(12.06, 1), "12.1");
  EXPECT_EQ(grouped(1200000), "1,200,000");
  EXPECT_EQ(grouped(999), "999");
  EXPECT_EQ(grouped(-1), "-1");
  EXPECT_EQ(grouped(-1234), "-1,234");
}

}  // namespace
}  // namespace trazzo::perf
