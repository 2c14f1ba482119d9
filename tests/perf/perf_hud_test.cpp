// The menu-bar frame-rate counter: its colour bands, its throttle and its switches.

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "gui/item.hpp"
#include "gui/ui_queue.hpp"
#include "perf/perf_hud.hpp"

namespace trazzo::perf {
namespace {

TEST(FpsLevel, BandsAtTwoThirdsAndOneThirdOfTheTarget) {
  struct Case {
    double fps;
    int target;
    FpsLevel level;
  };
  for (const auto& [fps, target, level] : {Case{79.2, 120, FpsLevel::success}, Case{79.1, 120, FpsLevel::warning},
                                           Case{39.6, 120, FpsLevel::warning}, Case{39.5, 120, FpsLevel::error},
                                           Case{0.0, 120, FpsLevel::error}, Case{79.2, 0, FpsLevel::success},
                                           Case{79.1, -5, FpsLevel::warning}, Case{40, 60, FpsLevel::success}})
    EXPECT_EQ(fps_level(fps, target), level) << fps << " of " << target;
}

TEST(PerfHud, ShowsFramesPerSecondAtMostFourTimesASecondOnlyWhileBothSwitchesAreOn) {
  gui::ScopedUiQueue ui_thread;
  gui::Appearance appearance;
  gui::Group layout;
  double now = 10.0;
  std::uint64_t frames = 0;
  PerfHud hud(layout, {&appearance, [&] { return now; }, [&] { return frames; }, 120});
  const auto value = [&] { return std::string(hud.text()->display_label()); };

  core::preferences().set("perf_overlay", true);
  hud.refresh_visibility();
  EXPECT_FALSE(hud.enabled()) << "experimental features are off";
  core::preferences().set("experimental_features_enabled", true);
  hud.refresh_visibility();
  ASSERT_TRUE(hud.enabled());
  EXPECT_EQ(value(), "") << "no value before the first refresh";

  struct Step {
    double at;
    std::uint64_t frames;
    std::string shown;
  };
  for (const auto& [at, count, shown] : {Step{10.10, 12, ""}, Step{10.24, 29, ""}, Step{10.25, 30, "120 FPS"},
                                         Step{10.49, 31, "120 FPS"}, Step{10.50, 35, "20 FPS"}}) {
    now = at;
    frames = count;
    hud.update();
    EXPECT_EQ(value(), shown) << "at " << at;
  }
  EXPECT_EQ(hud.text()->color->x, appearance.error_color().x);

  core::preferences().set("experimental_features_enabled", false);
  hud.refresh_visibility();
  EXPECT_EQ(value(), "") << "off blanks the value at once";
  now = 11.0;
  hud.update();
  EXPECT_EQ(value(), "");
  core::preferences().set("perf_overlay", false);
}

}  // namespace
}  // namespace trazzo::perf
