#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "core/preferences.hpp"
#include "export/screenshot.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/toasts.hpp"
#include "plot/draw_in_plot.hpp"
#include "plotting/annotations/drag_lines.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "png_check.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "svg_check.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> files_in(const fs::path& folder, std::string_view extension) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().extension() == extension) out.push_back(entry.path());
  return out;
}

bool toast_starts_with(std::string_view text) {
  for (const auto& toast : gui::toasts().toasts())
    if (toast->message.starts_with(text)) return true;
  return false;
}

// The same picture: a plot drawn live and the same plot frozen into its image at rest may
// differ in the anti-aliasing of a few line pixels, nothing more.
bool same_picture(const gui::Image& a, const gui::Image& b) {
  if (a.width != b.width || a.height != b.height) return false;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(a.rgba[i + c] - b.rgba[i + c]) > 0) {
        ++differing;
        break;
      }
    }
  }
  return differing * 100 < a.rgba.size() / 4;  // under 1 % of the pixels
}

class ScreenshotUiTest : public MainWindowTest {
 protected:
  ScreenshotUiTest() {
    preferences_.set("screenshot_folder", shots.path().string());
    show_main_window();
    ui.frame(3);
    const auto subplot =
        plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    auto line = std::make_shared<plot::PlotLine>("Voltage");
    line->set_xy({0, 1, 2, 3}, {0.5, 1.5, 0.25, 1.0});
    cell = subplot->plot_list()[0];
    cell->attach(line);
    cell->axis(plot::AxisSlot::X1).set_range(0, 3);
    cell->axis(plot::AxisSlot::Y1).set_range(0, 2);
    ui.frame(5);
  }
  test::ScopedPreferences preferences_;

  // The window as it shows now without toasts and tooltips, cropped to the plot area.
  gui::Image plot_area_now() {
    gui::toasts().hide_all();
    ui.move_mouse({790, 590});
    ui.frame(2);
    const gui::Image frame = ui.screenshot();
    gui::toasts().show_all();
    const auto [bounds, name] =
        exporting::get_plot_area_bounds(app::main_window().plot_book_tab_bar.lock().get());
    EXPECT_EQ(name, "Book 1 - Plot 1");
    return bounds ? exporting::crop(frame, *bounds) : frame;
  }

  std::shared_ptr<plotting::PlotTab> tab_of_cell() const {
    return plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }

  test::TempFolder shots;
  std::shared_ptr<plotting::PlotCell> cell;
};

TEST_F(ScreenshotUiTest, ToolbarButtonSavesThePlotAreaAsTheScreenShowsItAndShrinksItLater) {
  ui.click(*ui.find(std::string(gui::pictogram_screenshot) + "##screenshot"));
  ASSERT_TRUE(ui.frames_until([&] { return !files_in(shots.path(), ".png").empty(); }, 10.0));
  const auto files = files_in(shots.path(), ".png");
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(ui.frames_until(
      [&] { return toast_starts_with("Screenshot saved to " + fs::absolute(files[0]).string()); }));
  EXPECT_TRUE(files[0].filename().string().starts_with("Book 1 - Plot 1_"));
  const std::string first = test::read_file(files[0]);
  const auto decoded = exporting::testing::decode_png(first);
  const gui::Image screen = plot_area_now();
  ASSERT_GT(screen.width, 100);
  EXPECT_EQ(decoded.image.width, screen.width);
  EXPECT_EQ(decoded.image.height, screen.height);
  EXPECT_TRUE(same_picture(decoded.image, screen));
  // The clipboard has the same picture; the toast says so.
  EXPECT_TRUE(toast_starts_with("Screenshot saved to " + fs::absolute(files[0]).string() +
                                " and copied to clipboard"));
  // The background re-compression replaces the file with a smaller one of the same pixels.
  ASSERT_TRUE(ui.frames_until([&] { return fs::file_size(files[0]) < first.size(); }, 30.0));
  EXPECT_TRUE(exporting::testing::decode_png(test::read_file(files[0])).image.rgba ==
              decoded.image.rgba);
  // The tooltips hidden for the capture show again.
  ui.frame(2);
  for (const auto& tooltip : {ui.find("Take screenshot")})
    EXPECT_TRUE(tooltip && tooltip->parent()->show());
}

TEST_F(ScreenshotUiTest, ClosingTheWindowDuringACaptureEndsTheCaptureBeforeTheWindowGoes) {
  test::LogCapture errors("ERROR");
  exporting::take_screenshot();
  // As when the window closes: no frame is drawn any more, and the capture gives up within its
  // waits, before the window it reads goes.
  core::background_work().stop_and_wait();
  EXPECT_EQ(core::background_work().running(), 0u);
  EXPECT_THAT(errors.lines(),
              testing::Contains("error Uncaught exception in thread screenshot\n"
                                "std::runtime_error: [screenshot] no frame was presented to "
                                "capture"));
  EXPECT_TRUE(files_in(shots.path(), ".png").empty());
}

TEST_F(ScreenshotUiTest, TheScreenshotThemeIsCapturedAndTheUsersThemeComesBack) {
  const gui::Image dark = plot_area_now();
  const auto theme_before = core::preferences().get("theme", "dark");
  preferences_.set("screenshot_theme", "paper");
  test::LogCapture debug("DEBUG");
  exporting::take_screenshot();
  EXPECT_EQ(appearance.current_theme_id(), "paper");
  ASSERT_TRUE(ui.frames_until([&] { return !files_in(shots.path(), ".png").empty(); }, 10.0));
  ASSERT_TRUE(ui.frames_until([&] { return appearance.current_theme_id() == "dark"; }, 5.0));
  preferences_.set("screenshot_theme", "");
  const auto lines = debug.lines();
  EXPECT_EQ(
      std::count(lines.begin(), lines.end(), "info [screenshot] switching theme dark -> paper"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "info [screenshot] restoring theme dark"), 1);
  const auto shot =
      exporting::testing::decode_png(test::read_file(files_in(shots.path(), ".png").front())).image;
  EXPECT_EQ(shot.width, dark.width);
  EXPECT_FALSE(shot.rgba == dark.rgba);
  // The picture has the screenshot theme's colours: its plot background, and text on it that
  // reads clearly.
  const auto& paper = appearance.registry().get("paper");
  std::array<int, 3> plot_bg{};
  for (const auto& [slot, color] : paper.implot)
    if (slot == "plot_bg") plot_bg = {color[0], color[1], color[2]};
  std::map<std::array<int, 3>, int> counts;
  for (std::size_t i = 0; i + 3 < shot.rgba.size(); i += 4)
    ++counts[{shot.rgba[i], shot.rgba[i + 1], shot.rgba[i + 2]}];
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_EQ(most->first, plot_bg);
  const auto luminance = [](const std::array<int, 3>& p) {
    double l = 0;
    const double weights[3] = {0.2126, 0.7152, 0.0722};
    for (int c = 0; c < 3; ++c) {
      const double s = p[c] / 255.0;
      l += weights[c] * (s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    return l;
  };
  double darkest = 1.0;
  for (const auto& [pixel, n] : counts) darkest = std::min(darkest, luminance(pixel));
  EXPECT_GE((luminance(plot_bg) + 0.05) / (darkest + 0.05), 4.5);
  EXPECT_EQ(core::preferences().get("theme", "dark"), theme_before);
}

// A heavy plot at rest is drawn from its bake: a screenshot in another theme waits for the bake
// in that theme and holds the very picture the window shows of the plot baked in it; the window
// is baked in its own theme again afterwards.
TEST_F(ScreenshotUiTest, AScreenshotInAnotherThemeIsThePlotBakedInThatTheme) {
  auto& raster = plotting::raster::LineRaster::instance();
  for (int k = 0; k < 30; ++k) {
    std::vector<double> x(20000), y(20000);
    for (std::size_t i = 0; i < x.size(); ++i) {
      x[i] = 3.0 * static_cast<double>(i) / static_cast<double>(x.size());
      y[i] = 1.0 + 0.8 * std::sin(x[i] * (2.0 + 0.1 * k) + k) +
             0.05 * std::sin(static_cast<double>(i) * 0.7 * (k + 1));
    }
    auto line = std::make_shared<plot::PlotLine>("Line " + std::to_string(k));
    line->set_xy(x, y);
    cell->attach(line);
  }
  const auto at_rest = [&] { return raster.is_frozen(*cell) && !raster.settling(*tab_of_cell()); };
  ASSERT_TRUE(ui.frames_until(at_rest, 30, "the plot baked"));
  appearance.set_global_theme("paper");
  ASSERT_FALSE(raster.is_frozen(*cell)) << "the switch thaws the plot";
  ASSERT_TRUE(ui.frames_until(at_rest, 30, "the plot baked in the paper theme"));
  const gui::Image baked_in_paper = plot_area_now();
  appearance.set_global_theme("dark");
  ASSERT_TRUE(ui.frames_until(at_rest, 30, "the plot baked in the dark theme again"));

  preferences_.set("screenshot_theme", "paper");
  test::LogCapture debug("DEBUG");
  ui.click(*ui.find(std::string(gui::pictogram_screenshot) + "##screenshot"));
  ASSERT_TRUE(ui.frames_until([&] { return !files_in(shots.path(), ".png").empty(); }, 30));
  ASSERT_TRUE(ui.frames_until([&] { return appearance.current_theme_id() == "dark"; }, 5.0));
  preferences_.set("screenshot_theme", "");
  const auto shot =
      exporting::testing::decode_png(test::read_file(files_in(shots.path(), ".png").front())).image;
  EXPECT_EQ(shot.width, baked_in_paper.width);
  EXPECT_EQ(shot.height, baked_in_paper.height);
  EXPECT_TRUE(shot.rgba == baked_in_paper.rgba) << "the picture of the plot baked in paper";
  const auto lines = debug.lines();
  EXPECT_THAT(lines, testing::Contains(
                         "info [screenshot] waiting for the plot to be drawn in the screenshot "
                         "theme"));
  EXPECT_THAT(lines, testing::Not(testing::Contains(testing::HasSubstr("timed out waiting"))));
  EXPECT_TRUE(ui.frames_until(at_rest, 30, "the window baked in its own theme again"));
}

TEST_F(ScreenshotUiTest, ToolbarSvgButtonExportsWithDrawingsAndCopiesToTheClipboard) {
  auto group = std::make_shared<plot::DrawInPlot>("##marks");
  auto mark = group->add<plot::DrawRect>("##mark");
  mark->pmin = {1, 0.5};
  mark->pmax = {2, 1.5};
  mark->color = {255, 0, 0, 255};
  auto hidden = group->add<plot::DrawLine>("##hidden");
  hidden->p2 = {3, 2};
  hidden->set_show(false);
  // A drag line draws its segment itself: the export draws it once, where the screen does.
  group->add<plotting::DragVLine>(1.5, plot::Rgba{0, 200, 0, 255});
  cell->attach(group);
  ui.frame(3);
  ui.click(*ui.find(std::string(gui::icon_vector) + "##export_svg"));
  ASSERT_TRUE(ui.frames_until([&] { return !files_in(shots.path(), ".svg").empty(); }, 10.0));
  const auto files = files_in(shots.path(), ".svg");
  ASSERT_EQ(files.size(), 1u);
  ASSERT_TRUE(
      ui.frames_until([&] { return toast_starts_with("SVG saved to " + files[0].string()); }));
  EXPECT_TRUE(toast_starts_with("SVG saved to " + files[0].string() + " and copied to clipboard"));
  const auto parsed = exporting::testing::parse_svg(test::read_file(files[0]));
  ASSERT_TRUE(parsed.well_formed) << parsed.error;
  int red_outlines = 0;
  for (const auto* rect : parsed.named("rect"))
    red_outlines += rect->attributes.count("stroke") && rect->attributes.at("stroke") == "#ff0000";
  EXPECT_EQ(red_outlines, 1);
  const auto lines = parsed.named("line");  // one list: begin and end of two copies would not pair
  const auto drag_lines = std::count_if(lines.begin(), lines.end(), [](const auto* l) {
    return l->attributes.count("stroke") && l->attributes.at("stroke") == "#00c800" &&
           l->attributes.at("x1") == l->attributes.at("x2");
  });
  EXPECT_EQ(drag_lines, 1);
  EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const auto* l) {
    return l->attributes.count("stroke") && l->attributes.at("stroke") == "#ffffff" &&
           l->attributes.at("x1") != l->attributes.at("x2") &&
           l->attributes.at("y1") != l->attributes.at("y2");
  }));
}

}  // namespace
}  // namespace trazzo::ui_test
