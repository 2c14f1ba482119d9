#include "export/screenshot.hpp"

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "gui/appearance.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preference.hpp"
#include "support/temp_home.hpp"

namespace trazzo::exporting {
namespace {

gui::Image numbered(int width, int height) {
  gui::Image image = gui::Image::filled(width, height, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.rgba[(static_cast<std::size_t>(y) * width + x) * 4] =
          static_cast<std::uint8_t>(y * width + x);
  return image;
}

TEST(ScreenshotCrop, TakesTheRowsAndColumnsOfTheAreaAndLeavesOutWhatLiesOutside) {
  const gui::Image frame = numbered(8, 6);
  const gui::Image inside = crop(frame, {2, 1, 3, 2});
  ASSERT_EQ(inside.width, 3);
  ASSERT_EQ(inside.height, 2);
  EXPECT_EQ(inside.rgba[0], 1 * 8 + 2);
  EXPECT_EQ(inside.rgba[(1 * 3 + 2) * 4], 2 * 8 + 4);
  const gui::Image edge = crop(frame, {6, 4, 5, 5});
  EXPECT_EQ(edge.width, 2);
  EXPECT_EQ(edge.height, 2);
  EXPECT_EQ(edge.rgba[0], 4 * 8 + 6);
  EXPECT_TRUE(crop(frame, {-3, -3, 2, 2}).empty());
}

TEST(PlotAreaBounds, NoBookTabBarGivesNoAreaAndTheNamePlot) {
  test::LogCapture debug("DEBUG");
  const auto [bounds, name] = get_plot_area_bounds(nullptr);
  EXPECT_FALSE(bounds.has_value());
  EXPECT_EQ(name, "Plot");
  EXPECT_EQ(debug.lines(), std::vector<std::string>{"warning plot_book_tab_bar not found"});
}

TEST(ScreenshotTheme, SwitchesOnlyToAnotherAvailableTheme) {
  test::TempHome home;
  gui::Appearance appearance{gui::themes_folder()};
  test::LogCapture debug("DEBUG");
  const test::ScopedPreference screenshot_theme("screenshot_theme");
  for (const char* value : {"", "deleted-theme", "dark"}) {
    core::preferences().set("screenshot_theme", value);
    EXPECT_FALSE(apply_screenshot_theme(appearance).has_value()) << value;
  }
  restore_theme(appearance, std::nullopt);
  EXPECT_TRUE(debug.lines().empty());
  EXPECT_EQ(appearance.current_theme_id(), "dark");
}

}  // namespace
}  // namespace trazzo::exporting
