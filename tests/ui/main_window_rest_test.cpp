// The main window, once drawn whole, rests: without input no further frame is drawn.

#include <gtest/gtest.h>

#include "gui/fonts.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::ui_test {
namespace {

class MainWindowRestTest : public MainWindowTest {
 protected:
  MainWindowRestTest() {
    gui::add_default_font(ui.viewport());
    show_main_window();
  }
};

TEST_F(MainWindowRestTest, TheWindowWithTwoPlottedCellsSettlesAndRests) {
  ui.viewport().wait_for_input = true;
  const int first = ui.idle_frames(60);
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 60);
  auto subplot = plotting::get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  subplot->change_subplot_count(2, 1);
  for (int i = 0; i < 2; ++i) {
    auto line = std::make_shared<plot::PlotLine>("line");
    line->set_xy({0, 1, 2}, {1, 2, 1});
    subplot->plot_list()[i]->attach(line);
  }
  const int after_plotting = ui.idle_frames(60);
  EXPECT_GT(after_plotting, 0);
  EXPECT_LT(after_plotting, 60);
  EXPECT_EQ(ui.idle_frames(60), 0);
}

}  // namespace
}  // namespace trazzo::ui_test
