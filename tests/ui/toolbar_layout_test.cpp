// Controls keep their places: the plot toolbar's buttons do not move when tooltips show or
// the grid changes.

#include <vector>

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/fonts.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class ToolbarLayoutTest : public MainWindowTest {
 protected:
  ToolbarLayoutTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
    ui.frame(3);
    subplot = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }

  // The left edges of the toolbar's controls, as drawn in the last frame.
  std::vector<float> control_lefts() {
    std::vector<float> lefts;
    for (const auto& child : subplot->toolbar().children())
      if (child->takes_layout_space() && child->show()) lefts.push_back(child->state().rect.min.x);
    return lefts;
  }

  std::shared_ptr<plotting::PlotTab> subplot;
};

TEST_F(ToolbarLayoutTest, ButtonsStayInPlaceWhileTooltipsShowAndAfterAGridChange) {
  const auto before = control_lefts();
  ASSERT_GE(before.size(), 4u);
  // Hover every control that has a tooltip long enough for it to show, one after the other.
  const auto controls = std::vector(subplot->toolbar().children());
  int hovered = 0;
  for (std::size_t i = 1; i < controls.size(); ++i) {
    if (!dynamic_cast<gui::Tooltip*>(controls[i].get())) continue;
    const auto r = controls[i - 1]->state().rect;
    ui.move_mouse({r.min.x + 4, (r.min.y + r.max.y) / 2});
    ASSERT_TRUE(ui.frames_until([&] { return !ui.shown_tooltips().empty(); }, 3.0))
        << controls[i - 1]->label();
    ui.frame(2);
    EXPECT_EQ(control_lefts(), before);
    ++hovered;
  }
  EXPECT_GE(hovered, 4);
  ui.move_mouse({790, 590});
  ui.frame(3);
  EXPECT_EQ(control_lefts(), before);
  // A grid change through the steppers moves nothing either.
  ui.click(subplot->rows_stepper().plus_button());
  ui.click(subplot->cols_stepper().plus_button());
  ui.frame(3);
  ASSERT_EQ(subplot->rows(), 2);
  EXPECT_EQ(control_lefts(), before);
}

}  // namespace
}  // namespace trazzo::ui_test
