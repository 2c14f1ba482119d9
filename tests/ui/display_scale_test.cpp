// The sidebar laid out whole at the display's scale: at 125 %, 150 % and 200 %
// (tests/ui/at_display_scale.sh runs this program on displays of 120, 144 and 192 dpi) as at
// 100 %, it is 200 pixels wide per unit of scale, the search row's buttons stand beside the search
// field inside it, and the plot books begin right of it, as the screenshot shows; and the strip
// along the bottom reads as one row that holds its text.

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "gui/bar.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/widgets.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/harness/screen_pixels.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class DisplayScaleTest : public MainWindowTest {
 protected:
  DisplayScaleTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
    ui.frame(3);
  }
};

TEST_F(DisplayScaleTest, SidebarIsLaidOutWholeAtTheDisplaysScale) {
  const float dpi = ui.viewport().dpi();
  const auto sidebar = ui.find("sidebar");
  const auto search = ui.find("##file_search");
  const auto sort = ui.find("\u00b7 \u00b7 \u00b7##sort");
  const auto toggle = ui.find(std::string(gui::icon_tree) + "##view_toggle");
  const auto books = app::main_window().plot_book_tab_bar.lock();
  ASSERT_TRUE(sidebar && search && sort && toggle && books);
  const auto screenshot = ui.screenshot();
  const auto path = ui.save_screenshot(fmt::format("sidebar-at-{:.0f}-percent", dpi * 100));
  SCOPED_TRACE("screenshot: " + path.string());

  const auto side = sidebar->state().rect;
  EXPECT_NEAR(side.max.x - side.min.x, 200 * dpi, 1.0f);
  const auto field = search->state().rect;
  float left = field.max.x;
  for (const auto& button : {sort, toggle}) {
    const auto r = button->state().rect;
    SCOPED_TRACE(button->label());
    EXPECT_GE(r.min.x, left) << "right of what stands before it";
    EXPECT_LE(r.max.x, side.max.x) << "inside the sidebar";
    EXPECT_NEAR(r.min.y, field.min.y, 1.0f) << "on the search field's line";
    EXPECT_GT(r.max.x - r.min.x, 10 * dpi) << "drawn at its size";
    left = r.max.x;
  }
  EXPECT_GE(books->state().rect.min.x, side.max.x) << "the plot books begin right of the sidebar";

  // What the screenshot shows: the toggle's glyph in its place, standing out from the button.
  const Measured glyph = measure(screenshot, box_of(toggle->state().rect));
  EXPECT_GE(contrast(glyph.strongest, glyph.background), 2.0) << "the toggle's glyph is drawn";
}

// The rows of a button's frame as the screenshot shows them: the pixels in the frame's colour
// (as its top row inside the edge shows it, above the glyph, which at 200 % reaches this column)
// down a column inside its left edge, past its rounded corners.
struct DrawnRows {
  int first = -1, last = -1;
};
DrawnRows drawn_rows(const gui::Image& image, const gui::Rect& button) {
  const int x = static_cast<int>(button.min.x) + 3;
  const Pixel frame = pixel_at(image, x, static_cast<int>(button.min.y) + 1);
  DrawnRows rows;
  for (int y = static_cast<int>(button.min.y) - 4; y < static_cast<int>(button.max.y) + 4; ++y) {
    if (y < 0 || y >= image.height || pixel_at(image, x, y) != frame) continue;
    if (rows.first < 0) rows.first = y;
    rows.last = y;
  }
  return rows;
}

// The sidebar footer and the plot toolbar share the window's last bar height at every scale:
// their buttons' frames stand on the same rows of the screen, a bar padding into the strip, and
// the strip holds them and the footer's text whole: 24 pixels up to 150 %, higher where the text
// grows taller than that.
TEST_F(DisplayScaleTest, TheBottomStripIsOneRowAtTheDisplaysScale) {
  const float dpi = ui.viewport().dpi();
  const auto expand = ui.find(std::string(gui::icon_arrow_down) + "##expand_all");
  const auto toggle = ui.find(std::string(gui::icon_split) + "##sidebar_toggle");
  const auto count = ui.find("0 selected");
  const auto sidebar = ui.find("sidebar");
  const auto subplot =
      plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  ASSERT_TRUE(expand && toggle && count && sidebar && subplot);
  ui.move_mouse({1, 1});
  ui.frame(3);
  const auto screenshot = ui.screenshot();
  const auto path = ui.save_screenshot(fmt::format("bottom-strip-at-{:.0f}-percent", dpi * 100));
  SCOPED_TRACE("screenshot: " + path.string());

  if (dpi <= 1.5f) EXPECT_EQ(gui::bar::height(), 24);
  const float strip_bottom = subplot->state().rect.max.y;
  const float strip_top = strip_bottom - gui::bar::height();
  const gui::Rect footer = expand->state().rect, toolbar = toggle->state().rect;
  EXPECT_EQ(footer.min.y, toolbar.min.y);
  EXPECT_EQ(footer.max.y, toolbar.max.y);
  EXPECT_EQ(toolbar.min.y, strip_top + gui::bar::padding);
  EXPECT_LE(toolbar.max.y, strip_bottom) << "the toolbar's row inside its strip";
  EXPECT_LE(footer.max.y, sidebar->state().rect.max.y) << "the footer's row inside the sidebar";
  const gui::Rect text = count->state().rect;
  EXPECT_EQ(text.min.y, footer.min.y) << "the footer's text on its row";
  EXPECT_LE(text.max.y, footer.max.y) << "the footer's text no taller than its row";
  const DrawnRows footer_rows = drawn_rows(screenshot, footer);
  const DrawnRows toolbar_rows = drawn_rows(screenshot, toolbar);
  ASSERT_GE(footer_rows.first, 0);
  EXPECT_EQ(footer_rows.first, toolbar_rows.first);
  EXPECT_EQ(footer_rows.last, toolbar_rows.last);
  EXPECT_EQ(toolbar_rows.first, static_cast<int>(toolbar.min.y));
  EXPECT_LT(toolbar_rows.last, static_cast<int>(strip_bottom)) << "drawn whole inside the strip";
}

}  // namespace
}  // namespace trazzo::ui_test
