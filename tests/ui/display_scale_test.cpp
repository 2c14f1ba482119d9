// The sidebar laid out whole at the display's scale: at 150 % (tests/ui/at_display_scale.sh
// runs this program on a display of 144 dpi) as at 100 %, it is 200 pixels wide per unit of
// scale, the search row's buttons stand beside the search field inside it, and the plot books
// begin right of it, as the screenshot shows.

#include <cmath>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/widgets.hpp"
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

}  // namespace
}  // namespace trazzo::ui_test
