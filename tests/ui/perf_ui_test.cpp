// The performance readout in the real main window: the menu-bar counter, its tooltip, the
// "Performance" window it opens and the readout that refreshes while the window is open.

#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "app/frame_hooks.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "core/span_trace.hpp"
#include "gui/menu.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_hud.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::app {
namespace {

class PerfReadoutTest : public ui_test::MainWindowTest {
 protected:
  PerfReadoutTest() {
    show_main_window();
    program_hooks = ui.viewport().frame_hooks().attach(program_frame_hooks(ui.viewport()));
    pass(3);
  }
  ~PerfReadoutTest() override { perf::readout().close_panel(); }
  // Passes of the frame loop with the program's hooks: a frame, then the monitor and the readout.
  void pass(int count = 1) { ui.frame(count); }
  // Passes until the readout has refreshed again (it refreshes at most every 0.25 s).
  void pass_for(double seconds) {
    for (const double until = ui.clock().now() + seconds; ui.clock().now() < until;) pass();
  }
  std::string row(const std::string& key) {
    return std::string(perf::readout().panel()->rows().at(key)->display_label());
  }
  std::shared_ptr<gui::Text> counter() { return perf::hud()->text(); }

  // The readout is on for these tests; afterwards the settings are back and it hides again.
  const core::AtExit<void (*)()> readout_off_{[] { perf::refresh_visibility(); }};
  test::ScopedPreferences preferences_{{"experimental_features_enabled", true},
                                       {"perf_overlay", true}};
  gui::FrameHookList::Attachment program_hooks;
};

TEST_F(PerfReadoutTest, TheCounterShowsTheFrameRateAndItsTooltipTheTopCause) {
  pass_for(0.3);
  EXPECT_TRUE(std::regex_match(std::string(counter()->display_label()), std::regex("[0-9]+ FPS")));
  EXPECT_FALSE(std::string(perf::hud()->tip_headline()->display_label()).empty());
  const gui::Rect rect = counter()->state().rect;
  ui.move_mouse(rect.center());
  pass(40);
  EXPECT_FALSE(ui.shown_tooltips().empty()) << "hovering the counter shows the cause";
}

TEST_F(PerfReadoutTest, ClicksOnTheCounterOpenAndCloseThePerformanceWindow) {
  pass_for(0.3);
  ui.click(*counter());
  pass(2);
  ASSERT_TRUE(perf::readout().is_panel_open());
  auto window = ui.find_as<gui::Window>("Performance");
  ASSERT_TRUE(window);
  EXPECT_NE(row("FPS"), "-") << "filled at once";
  EXPECT_EQ(perf::monitor().consumers(), 2);
  EXPECT_TRUE(window->state().visible);
  const float dpi = ui.viewport().dpi();
  const float right = ui.viewport().size().x - (430 + 30) * dpi;
  EXPECT_FLOAT_EQ(window->state().rect.min.x, std::max(10 * dpi, right)) << "near the right edge";
  EXPECT_FLOAT_EQ(window->state().rect.min.y, 60 * dpi);

  ui.click(*counter());
  pass(2);
  EXPECT_FALSE(perf::readout().is_panel_open());
  EXPECT_FALSE(ui.find("Performance"));
  EXPECT_EQ(perf::monitor().consumers(), 1);
}

TEST_F(PerfReadoutTest, TheMenuItemOpensTheWindowAndItsCloseButtonDeletesIt) {
  auto item = ui.find_as<gui::MenuItem>("Performance Monitor");
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->enabled());
  for (const auto& fn : item->hooks.callback.fns()) fn(*item);
  pass(2);
  auto window = ui.find_as<gui::Window>("Performance");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->theme, appearance.border_theme());
  for (const auto& fn : window->hooks.close.fns()) fn(*window);
  pass();
  EXPECT_FALSE(perf::readout().is_panel_open());
  EXPECT_FALSE(ui.find("Performance"));
}

TEST_F(PerfReadoutTest, TheOpenWindowRefreshesItsReadoutAndCountsTheVisiblePlots) {
  perf::open_panel();
  pass_for(0.6);  // the census runs on the next frame, the refresh after it
  const std::string first = row("age");
  EXPECT_TRUE(std::regex_match(first, std::regex("#[0-9,]+   this frame"))) << first;
  EXPECT_NE(row("plots"), "0") << "the plot cell of Book 1";
  EXPECT_EQ(row("raster"), "on");
  EXPECT_EQ(row("loading"), "no");
  pass_for(0.3);
  EXPECT_NE(row("age"), first) << "later frames, later numbers";
}

// "Frame rate" is the frames the window presented per second, as its frame counter advances,
// not the reciprocal of how long each frame took to draw.
TEST_F(PerfReadoutTest, TheFrameRateIsTheFramesPresentedPerSecond) {
  perf::open_panel();
  const std::uint64_t frames_before = ui.viewport().frame_count();
  const double since = ui.clock().now();
  pass_for(1.5);
  const double presented =
      static_cast<double>(ui.viewport().frame_count() - frames_before) / (ui.clock().now() - since);
  const std::string shown = row("FPS");
  std::smatch rate;
  ASSERT_TRUE(std::regex_match(shown, rate, std::regex("([0-9]+)  \\(target [0-9]+\\)"))) << shown;
  EXPECT_NEAR(std::stod(rate[1].str()), presented, 1.0) << shown;
}

TEST_F(PerfReadoutTest, ANewValueOfTheCounterRendersOnlyTheCounterAgain) {
  pass_for(0.3);
  ui.settle();
  const gui::Image before = ui.screenshot();
  core::span_trace::start();
  counter()->set_label("1234 FPS##fps");
  pass(3);
  const gui::Image after = ui.screenshot();
  const auto spans = core::span_trace::stop();
  const auto count = [&spans](std::string_view name) {
    return std::count_if(spans.begin(), spans.end(),
                         [name](const auto& span) { return span.name == name; });
  };
  EXPECT_EQ(count("render draw data"), 0) << "the window is not rendered again";
  EXPECT_GT(count("render own layers"), 0);
  EXPECT_FALSE(before.rgba == after.rgba) << "the new value shows";
}

}  // namespace
}  // namespace trazzo::app
