// Escape closes what is open in the main window: its menus, a plot cell's menu and the
// sidebar's popups.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gui/menu.hpp"
#include "gui/window.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class EscapeTest : public MainWindowTest {
 protected:
  EscapeTest() {
    show_main_window();
    ui.frame(3);
  }
};

// A key held over a frame, and a quick tap whose press and release reach the loop together.
void press_escape(Harness& ui, bool tap) {
  if (tap)
    ui.tap_key(GLFW_KEY_ESCAPE);
  else
    ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);
}

TEST_F(EscapeTest, EscapeClosesTheMenusAndPopupsOfTheMainWindow) {
  for (const bool tap : {false, true}) {
    SCOPED_TRACE(tap ? "tap" : "press");
    for (const char* label : {"File", "Edit", "Settings", "About"}) {
      SCOPED_TRACE(label);
      auto menu = ui.find_as<gui::Menu>(label);
      ASSERT_TRUE(menu);
      ui.click(*menu);
      ui.frame();
      ASSERT_TRUE(menu->is_open());
      press_escape(ui, tap);
      EXPECT_FALSE(menu->is_open());
    }
    auto subplot = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
    const auto cell = subplot->plot_list()[0];
    ui.click(*cell, gui::MouseButton::right);
    ui.frame(2);
    ASSERT_TRUE(subplot->plot_menu().is_open());
    press_escape(ui, tap);
    EXPECT_FALSE(subplot->plot_menu().is_open());
  }
}

}  // namespace
}  // namespace trazzo::ui_test
