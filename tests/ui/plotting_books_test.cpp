// Plot books and tabs inside the main window: the "+" buttons, the tab menu and the time scale
// switch of the active plot tab.

#include <gtest/gtest.h>

#include "gui/appearance.hpp"
#include "app/main_window.hpp"
#include "gui/popups.hpp"
#include "core/workspace_state.hpp"
#include "gui/menu.hpp"
#include "plotting/plot_books.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plotting {
namespace {

class PlotBooksShellTest : public ui_test::UiTest {
 protected:
  PlotBooksShellTest() {
    ui.viewport().theme = appearance.main_theme();
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    window = app::create_main_ui(ui.context(), appearance);
    core::workspace_state().reset_new();
    ui.frame(3);
  }

  std::shared_ptr<gui::TabBar> books() const { return app::app_globals().plot_book_tab_bar.lock(); }
  std::shared_ptr<gui::TabBar> plot_tabs(const gui::Item& book) const { return find_tab_bar(book); }
  std::vector<std::string> tab_labels(const gui::Item& bar) const {
    std::vector<std::string> out;
    for (const auto& c : bar.children())
      if (std::dynamic_pointer_cast<gui::Tab>(c)) out.emplace_back(c->display_label());
    return out;
  }

  test::TempHome home;
  gui::Appearance appearance{gui::themes_folder()};
  std::shared_ptr<gui::Window> window;
};

TEST_F(PlotBooksShellTest, FirstBookShowsAPlotTabAndPlusAddsAnother) {
  auto book = books()->selected();
  ASSERT_TRUE(book);
  auto bar = plot_tabs(*book);
  ASSERT_TRUE(bar);
  EXPECT_EQ(tab_labels(*bar), (std::vector<std::string>{"Plot 1"}));
  EXPECT_FALSE(core::workspace_state().dirty());
  auto widget = get_active_subplot(books().get());
  ASSERT_TRUE(widget);
  EXPECT_TRUE(widget->plot_list()[0]->state().visible);

  ui.click(*bar->find("+##add_plot"));
  ui.frame(3);
  EXPECT_EQ(tab_labels(*bar), (std::vector<std::string>{"Plot 1", "Plot 2"}));
  EXPECT_EQ(bar->selected()->display_label(), "Plot 2");
  EXPECT_NE(get_active_subplot(books().get()), widget);
  EXPECT_TRUE(core::workspace_state().dirty());
  ui.save_screenshot("plotting_main_window_plot_tabs");
}

TEST_F(PlotBooksShellTest, TabMenuRenamesAndClosesAPlotTab) {
  auto bar = plot_tabs(*books()->selected());
  auto tab = bar->selected();
  ui.click(*tab, gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(ui.find("Rename"));
  ASSERT_TRUE(ui.find("Close Plot"));
  EXPECT_FALSE(ui.find("Close Book"));
  ui.click(*ui.find("Close Plot"));
  ui.frame(3);
  EXPECT_TRUE(tab_labels(*bar).empty());
}

TEST_F(PlotBooksShellTest, UndoActsOnTheSelectedPlotTab) {
  auto widget = get_active_subplot(books().get());
  widget->rows_stepper().increment();
  EXPECT_EQ(widget->rows(), 2);
  EXPECT_TRUE(commands::bus().undo());
  EXPECT_EQ(widget->rows(), 1);
}

TEST_F(PlotBooksShellTest, TimeScaleSwitchFlipsEveryCellOfTheActiveTab) {
  auto widget = get_active_subplot(books().get());
  auto checkbox = ui.find_as<gui::Checkbox>("Enable Time Scale");
  ASSERT_TRUE(checkbox);
  checkbox->value = true;
  checkbox->hooks.callback.fns().front()(*checkbox);
  EXPECT_TRUE(widget->time_series_enabled());
  for (const auto& cell : widget->plot_list()) EXPECT_EQ(cell->axis(plot::AxisSlot::X1).scale, plot::AxisScale::Time);
  EXPECT_EQ(widget->plot_list()[0]->axis(plot::AxisSlot::X1).label, "");
}

}  // namespace
}  // namespace trazzo::plotting
