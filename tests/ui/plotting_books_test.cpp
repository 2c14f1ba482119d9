// Plot books and tabs inside the main window: the "+" buttons, the tab menu and the time scale
// switch of the active plot tab.

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/main_window.hpp"
#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::plotting {
namespace {

class PlotBooksShellTest : public ui_test::MainWindowTest {
 protected:
  PlotBooksShellTest() {
    show_main_window();
    ui.frame(3);
  }

  std::shared_ptr<gui::TabBar> books() const { return app::main_window().plot_book_tab_bar.lock(); }
  std::shared_ptr<gui::TabBar> plot_tabs(const gui::Item& book) const { return find_tab_bar(book); }
  std::vector<std::string> tab_labels(const gui::Item& bar) const {
    std::vector<std::string> out;
    for (const auto& c : bar.children())
      if (std::dynamic_pointer_cast<gui::Tab>(c)) out.emplace_back(c->display_label());
    return out;
  }

  // The middle of a cell's plot area as the last frame laid it out.
  static ImVec2 inside(const PlotCell& cell) {
    const auto& area = cell.layout()->plot_area;
    return {static_cast<float>((area.x0 + area.x1) / 2),
            static_cast<float>((area.y0 + area.y1) / 2)};
  }
  std::shared_ptr<gui::TabBar> active_plot_bar() const { return plot_tabs(*books()->selected()); }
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

// Renaming the middle one of three books or plot tabs through its tab menu: the tab stays
// drawn between its neighbours, in the order the tree (and so a saved workspace) keeps, and as
// wide as its new name.
struct TabRenameCase {
  std::string name;
  bool book = false;
  std::string new_label;
};
void PrintTo(const TabRenameCase& c, std::ostream* out) { *out << c.name; }

class TabRenameTest : public PlotBooksShellTest,
                      public ::testing::WithParamInterface<TabRenameCase> {
 protected:
  std::shared_ptr<gui::TabBar> bar_under_test() const {
    return GetParam().book ? books() : active_plot_bar();
  }
  void add_two_tabs() {
    const auto plus =
        GetParam().book ? books()->find("+##add_book") : active_plot_bar()->find("+##add_plot");
    for (int i = 0; i < 2; ++i) {
      ui.click(*plus);
      ui.frame(3);
    }
  }
  std::vector<std::shared_ptr<gui::Item>> tabs(const gui::Item& bar) const {
    std::vector<std::shared_ptr<gui::Item>> out;
    for (const auto& c : bar.children())
      if (std::dynamic_pointer_cast<gui::Tab>(c)) out.push_back(c);
    return out;
  }
};

TEST_P(TabRenameTest, RenamedTabStaysBetweenItsNeighbours) {
  add_two_tabs();
  auto bar = bar_under_test();
  auto before = tabs(*bar);
  ASSERT_EQ(before.size(), 3u);
  const std::string first = before[0]->label(), last = before[2]->label();
  const bool longer = GetParam().new_label.size() > before[1]->label().size();
  const float old_width = before[1]->state().rect.width();

  ui.click(*before[1], gui::MouseButton::right);
  ui.frame(3);
  ui.click(*ui.find("Rename"));
  ui.frame(2);
  ui.type_text(GetParam().new_label);
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(5);

  EXPECT_EQ(tab_labels(*bar), (std::vector<std::string>{first, GetParam().new_label, last}));
  const auto after = tabs(*bar);
  ASSERT_EQ(after.size(), 3u);
  const auto& left = after[0]->state().rect;
  const auto& renamed = after[1]->state().rect;
  const auto& right = after[2]->state().rect;
  EXPECT_TRUE(after[1]->state().visible);
  EXPECT_LE(left.max.x, renamed.min.x);
  EXPECT_LE(renamed.max.x, right.min.x);
  // The tab is measured again for its new text.
  EXPECT_EQ(renamed.width() > old_width, longer);
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, TabRenameTest,
    ::testing::Values(TabRenameCase{"BookLonger", true, "A much longer name for the book"},
                      TabRenameCase{"BookShorter", true, "B"},
                      TabRenameCase{"PlotTabLonger", false, "A much longer name for the plot"},
                      TabRenameCase{"PlotTabShorter", false, "P"}),
    [](const auto& info) { return info.param.name; });

// Names Dear ImGui would cut, in a book bar and in a plot tab bar.
class TabNameTest : public TabRenameTest {};

TEST_P(TabNameTest, ANameWithHashesShowsWhole) {
  add_two_tabs();
  auto bar = bar_under_test();
  // Dear ImGui reads "##" as the start of a hidden id: none of these may lose a character.
  for (const std::string name : {"Bus #", "Feeder ## 2", "#"}) {
    SCOPED_TRACE(name);
    auto before = tabs(*bar);
    ASSERT_EQ(before.size(), 3u);
    ui.click(*before[1], gui::MouseButton::right);
    ui.frame(3);
    ui.click(*ui.find("Rename"));
    ui.frame(2);
    ui.type_text(name);
    ui.press_key(GLFW_KEY_ENTER);
    ui.frame(5);

    const auto after = tabs(*bar);
    ASSERT_EQ(after[1]->label(), name);
    // A tab is as wide as its whole text and the same frame around it as its neighbour's.
    const auto frame = [](const gui::Item& tab) {
      return tab.state().rect.width() - ImGui::CalcTextSize(tab.label().c_str(), nullptr, false).x;
    };
    EXPECT_NEAR(frame(*after[1]), frame(*after[0]), 1.0f);
    EXPECT_LE(after[1]->state().rect.max.x, after[2]->state().rect.min.x);
  }
}

INSTANTIATE_TEST_SUITE_P(Tabs, TabNameTest,
                         ::testing::Values(TabRenameCase{"Book", true, ""},
                                           TabRenameCase{"PlotTab", false, ""}),
                         [](const auto& info) { return info.param.name; });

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
  for (const auto& cell : widget->plot_list())
    EXPECT_EQ(cell->axis(plot::AxisSlot::X1).scale, plot::AxisScale::Time);
  EXPECT_EQ(widget->plot_list()[0]->axis(plot::AxisSlot::X1).label, "");
}

TEST_F(PlotBooksShellTest, CtrlShortcutsActOnTheHoveredCellOncePerPress) {
  auto widget = get_active_subplot(books().get());
  widget->change_subplot_count(1, 2);
  ui.frame(3);
  auto& right = *widget->plot_list()[1];
  const auto lines = [&] { return annotation_items<VerticalLineAnnotation>(right); };
  right.axis(plot::AxisSlot::X1).set_range(0, 100);
  ui.move_mouse(inside(right));
  ui.frame(2);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.key_down(GLFW_KEY_I);
  ui.frame(40);  // held long enough to auto-repeat
  ui.key_up(GLFW_KEY_I);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_TRUE(annotation_items<VerticalLineAnnotation>(*widget->plot_list()[0]).empty());
  EXPECT_NEAR(lines()[0]->x_position(), 50.0, 2.0);

  ui.press_key(GLFW_KEY_I);  // no Ctrl
  ui.key_down(GLFW_KEY_RIGHT_CONTROL);
  ui.press_key(GLFW_KEY_I);  // right Ctrl counts
  ui.key_up(GLFW_KEY_RIGHT_CONTROL);
  ui.move_mouse({2, 2});  // over no cell
  ui.frame(2);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_I);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  EXPECT_EQ(lines().size(), 2u);
}

TEST_F(PlotBooksShellTest, AnalysisModuleFromThePlotMenuIsUndone) {
  auto widget = get_active_subplot(books().get());
  auto& cell = *widget->plot_list()[0];
  ui.frame(2);
  ui.click(inside(cell), gui::MouseButton::right);
  ui.frame(3);
  ASSERT_TRUE(ui.find("Add Annotations"));
  ui.click(*ui.find("Add Annotations"));
  ui.frame(3);
  ASSERT_TRUE(ui.find("Add vertical line"));
  EXPECT_TRUE(ui.find("Add vertical line")->enabled());
  ui.click(*ui.find("Analysis Module"));
  ui.frame(3);
  auto choice = ui.find_as<gui::RadioButtons>("##analysis_module");
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->choices, (std::vector<std::string>{"None", "Rise & Settling Time",
                                                       "FFT Dominant Frequency", "Damping"}));
  const auto& rect = choice->state().rect;
  ui.click({rect.min.x + 8, rect.min.y + rect.height() * 5 / 8});  // the third of four rows
  ui.frame(3);
  EXPECT_EQ(analysis_host(cell).analysis_module_type(), "fft");
  ASSERT_TRUE(analysis_host(cell).has_analysis_module());
  ASSERT_TRUE(analysis_host(cell).stats_overlay());
  EXPECT_TRUE(analysis_host(cell).stats_overlay()->state().visible);
  EXPECT_EQ(commands::bus().undo_label(), "Add Analysis Module");

  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_Z);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(3);
  EXPECT_FALSE(analysis_host(cell).has_analysis_module());
  EXPECT_FALSE(analysis_host(cell).stats_overlay());
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_Y);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(3);
  EXPECT_TRUE(analysis_host(cell).has_analysis_module());
  EXPECT_TRUE(analysis_host(cell).stats_overlay());
}

TEST_F(PlotBooksShellTest, ResultsTablesFollowTheSelectedPlotTab) {
  auto first = get_active_subplot(books().get());
  analysis_host(*first->plot_list()[0]).create_stats_overlay();
  auto table = analysis_host(*first->plot_list()[0]).stats_overlay();
  ui.frame(2);
  EXPECT_TRUE(table->state().visible);
  auto bar = active_plot_bar();
  ui.click(*bar->find("+##add_plot"));
  ui.frame(3);
  EXPECT_FALSE(table->state().visible);
  ui.click(*bar->find("Plot 1"));
  ui.frame(3);
  EXPECT_TRUE(table->state().visible);

  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.press_key(GLFW_KEY_TAB);  // to Plot 2, a selection made by code
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frames_until([&] { return !table->show(); });  // the deferred pass comes 0.15 s later
  EXPECT_EQ(bar->selected()->display_label(), "Plot 2");
  EXPECT_FALSE(table->show());
}

TEST_F(PlotBooksShellTest, PlotTabKeysCycleAddAndCloseAfterConfirmation) {
  auto bar = active_plot_bar();
  const auto ctrl = [&](int key, bool shift = false) {
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    if (shift) ui.key_down(GLFW_KEY_LEFT_SHIFT);
    ui.press_key(key);
    if (shift) ui.key_up(GLFW_KEY_LEFT_SHIFT);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.frame(3);
  };
  ctrl(GLFW_KEY_T);
  ctrl(GLFW_KEY_T);
  EXPECT_EQ(tab_labels(*bar), (std::vector<std::string>{"Plot 1", "Plot 2", "Plot 3"}));
  EXPECT_EQ(bar->selected()->display_label(), "Plot 3");
  ctrl(GLFW_KEY_TAB);
  EXPECT_EQ(bar->selected()->display_label(), "Plot 1");
  ctrl(GLFW_KEY_TAB, true);
  EXPECT_EQ(bar->selected()->display_label(), "Plot 3");

  core::workspace_state().reset_new();
  ctrl(GLFW_KEY_W);
  ASSERT_TRUE(ui.find("Are you sure you want to close \"Plot 3\"?"));
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(3);
  EXPECT_EQ(tab_labels(*bar).size(), 3u);
  EXPECT_FALSE(core::workspace_state().dirty());
  ctrl(GLFW_KEY_W);
  ui.click(*ui.find("Close"));
  ui.frame(3);
  EXPECT_EQ(tab_labels(*bar), (std::vector<std::string>{"Plot 1", "Plot 2"}));
  EXPECT_TRUE(core::workspace_state().dirty());
}

TEST_F(PlotBooksShellTest, ThemeSwitchRecoloursBooksAndTheirTabBars) {
  ui.click(*books()->find("+##add_book"));
  ui.frame(3);
  auto second = books()->selected();
  ASSERT_EQ(second->display_label(), "Book 2");
  appearance.set_global_theme("light");
  ui.frame(2);
  const auto expected = gui::to_imvec4(appearance.current().book_colors[1].first);
  const auto* data = second->data<BookTabData>();
  EXPECT_EQ(data->book_color.x, expected.x);
  EXPECT_EQ(data->book_color.z, expected.z);
  EXPECT_EQ(plot_tabs(*second)->overline_color->y, expected.y);
  ui.save_screenshot("plotting_books_light_theme");
}

TEST_F(PlotBooksShellTest, TimeScaleSwitchFitsTheXAxisToTheData) {
  auto widget = get_active_subplot(books().get());
  auto& cell = *widget->plot_list()[0];
  cell.add<plot::PlotLine>("v")->set_xy({1.7e9, 1.7e9 + 3600}, {1, 2});
  cell.axis(plot::AxisSlot::X1).set_range(0, 1);
  ui.frame(2);
  ui.click(*ui.find("Settings"));
  ui.frame(2);
  ui.click(*ui.find("Plot Type"));
  ui.frame(2);
  ui.click(*ui.find("Time Series"));
  ui.frame(2);
  ui.click(*ui.find("Enable Time Scale"));
  ui.frame(3);
  EXPECT_TRUE(widget->time_series_enabled());
  EXPECT_DOUBLE_EQ(cell.axis(plot::AxisSlot::X1).min(), 1.7e9);
  EXPECT_DOUBLE_EQ(cell.axis(plot::AxisSlot::X1).max(), 1.7e9 + 3600);
}

TEST_F(PlotBooksShellTest, PointerOverTheXAxisHoldsTheYAxis) {
  auto& cell = *get_active_subplot(books().get())->plot_list()[0];
  ui.frame(2);
  const auto& area = cell.layout()->plot_area;
  ui.move_mouse({static_cast<float>((area.x0 + area.x1) / 2), static_cast<float>(area.y1 + 8)});
  ui.frame(2);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::Y1).lock_min);
  EXPECT_TRUE(cell.axis(plot::AxisSlot::Y1).lock_max);
  ui.move_mouse(inside(cell));
  ui.frame(2);
  EXPECT_FALSE(cell.axis(plot::AxisSlot::Y1).lock_min);
  EXPECT_FALSE(cell.axis(plot::AxisSlot::Y1).lock_max);
}

TEST_F(PlotBooksShellTest, SidebarButtonHidesAndShowsTheSidebar) {
  auto sidebar = app::main_window().sidebar_window.lock();
  const std::string label = std::string(gui::icon_split) + "##sidebar_toggle";
  auto button = get_active_subplot(books().get())->find(label);
  ASSERT_TRUE(button);
  ui.click(*button);
  ui.frame(3);
  EXPECT_FALSE(sidebar->state().visible);
  ui.click(*button);
  ui.frame(3);
  EXPECT_TRUE(sidebar->state().visible);
}

TEST_F(PlotBooksShellTest, ThreeByTwoGridWithTitlesAndAxisLabels) {
  auto widget = get_active_subplot(books().get());
  widget->change_subplot_count(3, 2);
  for (int i = 0; i < 6; ++i) {
    auto& cell = *widget->plot_list()[i];
    cell.set_title("Feeder " + std::to_string(i + 1));
    cell.axis(plot::AxisSlot::Y1).label = i < 3 ? "Voltage (pu)" : "Current (kA)";
    std::vector<double> x, y;
    for (int k = 0; k <= 400; ++k) {
      x.push_back(k * 0.025);
      y.push_back(1.0 + 0.1 * std::exp(-0.3 * x.back()) * std::sin(x.back() * (i + 2)));
    }
    cell.add<plot::PlotLine>("Phase A")->set_xy(x, y);
    cell.axis(plot::AxisSlot::X1).set_range(0, 10);
    cell.axis(plot::AxisSlot::Y1).set_range(0.85, 1.15);
  }
  ui.frame(3);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(widget->plot_list()[i]->state().visible) << i;
  EXPECT_EQ(widget->plot_list()[2]->axis(plot::AxisSlot::X1).label, "Time (s)");
  const auto path = ui.save_screenshot("plotting_main_window_grid_3x2");
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace trazzo::plotting
