// The plot gestures the README's "Using the program" section names, each done in the program's
// main window the way the README words it: sidebar drags, wheel, left, right and middle
// drags, Ctrl drags, right and double clicks, and Edit > Undo / Redo with their keys.

#include <cmath>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "commands/bus.hpp"
#include "gui/menu.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/equation_test_files.hpp"
#include "sidebar/selection.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::plotting {
namespace {

using sidebar::FileWidget;
using ::testing::ElementsAre;

class ReadmeUsageTest : public ui_test::MainWindowTest {
 protected:
  ReadmeUsageTest() {
    show_main_window();
    ui.frame(3);
    tab = get_active_subplot(app::main_window().plot_book_tab_bar.lock().get());
  }

  // A file with channels V1 = 2t and V2 = -t over t = 0 .. 10 s, opened in the sidebar.
  std::shared_ptr<FileWidget> add_file(const std::string& name) {
    std::vector<float> up, down;
    for (int i = 0; i <= 20; ++i) {
      up.push_back(static_cast<float>(i));
      down.push_back(static_cast<float>(-i) / 2);
    }
    auto file = sidebar::test::eager_file(name, {{"V1", up}, {"V2", down}});
    sidebar::selection().file_area()->attach(file);
    sidebar::selection().refresh();
    ui.frame(2);
    ui.click({file->state().rect.min.x + 80, file->state().rect.center().y});  // opens its rows
    ui.frame(2);
    return file;
  }
  std::shared_ptr<sidebar::SeriesWidget> row(FileWidget& file, const std::string& column) {
    for (const auto& r : file.series_rows())
      if (r->original_column_name() == column) return r;
    return nullptr;
  }
  static std::vector<std::string> labels(const PlotCell& cell) {
    std::vector<std::string> out;
    for (const auto& line : plot_lines(cell)) out.push_back(line->label());
    return out;
  }
  bool drop_over() {
    return ui.frames_until(
        [&] { return !ui.find(loading_series_title) && !ui.find(applying_template_title); });
  }
  // Drags `source` (a sidebar row) onto the middle of `cell`.
  void drag_onto(const gui::Item& source, const PlotCell& cell, std::size_t lines_after) {
    ui.drag(source.state().rect.center(), inside(cell, 0.5, 0.5));
    ASSERT_TRUE(ui.frames_until([&] { return plot_lines(cell).size() == lines_after; }));
    ASSERT_TRUE(drop_over());
  }
  PlotCell& cell(std::size_t i = 0) { return *tab->plot_list()[i]; }
  // A point of a cell's plot area, by fractions of its width and height from the top left.
  static ImVec2 inside(const PlotCell& c, double fx, double fy) {
    const auto& area = c.layout()->plot_area;
    return {static_cast<float>(area.x0 + fx * (area.x1 - area.x0)),
            static_cast<float>(area.y0 + fy * (area.y1 - area.y0))};
  }
  // Where the data point (x, y) of the first cell is on screen.
  ImVec2 at(double x, double y) {
    const auto& area = cell().layout()->plot_area;
    return {static_cast<float>(cell().axis(plot::AxisSlot::X1).mapping(false, area).to_px(x)),
            static_cast<float>(cell().axis(plot::AxisSlot::Y1).mapping(true, area).to_px(y))};
  }
  std::pair<double, double> range(plot::AxisSlot slot) {
    const auto& axis = cell().plot_state().axis(slot);
    return {axis.min(), axis.max()};
  }
  // V1 of a.csv plotted in the first cell, shown over 0 .. 100 on both axes.
  void plot_v1_with_a_wide_view() {
    auto file = add_file("a.csv");
    drag_onto(*row(*file, "V1"), cell(), 1);
    // The drop fits the cell's Y axis to the new line (0 .. 20, with a margin of a twentieth of
    // that on each side) a moment later; the view is set after it.
    ASSERT_TRUE(ui.frames_until([&] {
      const auto [lo, hi] = range(plot::AxisSlot::Y1);
      return std::abs(lo + 1.0) < 1e-6 && std::abs(hi - 21.0) < 1e-6;
    }));
    cell().axis(plot::AxisSlot::X1).set_range(0, 100);
    cell().axis(plot::AxisSlot::Y1).set_range(0, 100);
    ui.frame(2);
  }
  void with_ctrl(int glfw_key) {
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    ui.press_key(glfw_key);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    ui.frame();
  }
  // Opens the Edit menu and clicks the entry that starts with `word` ("Undo" or "Redo").
  void edit_menu(const std::string& word) {
    auto menu = ui.find("Edit");
    ui.click(*menu);
    ui.frame(2);
    std::shared_ptr<gui::MenuItem> entry;
    for (const auto& child : menu->children())
      if (auto item = std::dynamic_pointer_cast<gui::MenuItem>(child);
          item && item->display_label().starts_with(word))
        entry = item;
    ASSERT_TRUE(entry);
    ASSERT_TRUE(entry->enabled()) << entry->display_label();
    ui.click(*entry);
    ui.frame(2);
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(ReadmeUsageTest, AChannelDraggedFromTheSidebarIsPlottedInTheCellItLandsOn) {
  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto file = add_file("a.csv");
  drag_onto(*row(*file, "V1"), cell(0), 1);
  drag_onto(*row(*file, "V2"), cell(1), 1);
  EXPECT_THAT(labels(cell(0)), ElementsAre("a.csv - V1"));
  EXPECT_THAT(labels(cell(1)), ElementsAre("a.csv - V2"));
  EXPECT_EQ(plot_lines(cell(1)).front()->data()->y.back(), -10.0);
}

TEST_F(ReadmeUsageTest, AFileRowDraggedOntoATabAddsItsCopiesOfTheChannelsEachCellShows) {
  tab->change_subplot_count(2, 1);
  ui.frame(2);
  auto a = add_file("a.csv");
  auto b = add_file("b.csv");
  const auto file_row = [](const FileWidget& f) {
    return ImVec2{f.state().rect.min.x + 80, f.state().rect.center().y};
  };
  ui.drag(file_row(*b), inside(cell(0), 0.5, 0.5));
  ASSERT_TRUE(drop_over());
  EXPECT_TRUE(plot_lines(cell(0)).empty()) << "an empty tab shows no channels to match";

  drag_onto(*row(*a, "V1"), cell(0), 1);
  drag_onto(*row(*a, "V2"), cell(1), 1);
  ui.drag(file_row(*b), inside(cell(1), 0.5, 0.5));
  ASSERT_TRUE(ui.frames_until([&] { return plot_lines(cell(1)).size() == 2; }));
  ASSERT_TRUE(drop_over());
  EXPECT_THAT(labels(cell(0)), ElementsAre("a.csv - V1", "b.csv - V1"));
  EXPECT_THAT(labels(cell(1)), ElementsAre("a.csv - V2", "b.csv - V2"));
}

TEST_F(ReadmeUsageTest, TheWheelZoomsAroundThePointer) {
  plot_v1_with_a_wide_view();
  ui.move_mouse(at(25, 60));
  ui.frame();
  ui.wheel(1);
  const auto [lo, hi] = range(plot::AxisSlot::X1);
  EXPECT_LT(hi - lo, 100.0);
  // The point under the pointer stays where it was: a quarter of the way along the axis.
  EXPECT_NEAR((25 - lo) / (hi - lo), 0.25, 0.01);
  const auto [bottom, top] = range(plot::AxisSlot::Y1);
  EXPECT_NEAR((60 - bottom) / (top - bottom), 0.6, 0.01);
}

TEST_F(ReadmeUsageTest, ALeftDragPans) {
  plot_v1_with_a_wide_view();
  ui.drag(at(50, 80), at(70, 60), gui::MouseButton::left, 10);
  ui.frame(2);
  const auto [lo, hi] = range(plot::AxisSlot::X1);
  EXPECT_NEAR(lo, -20, 1.0) << "the content follows the pointer";
  EXPECT_NEAR(hi - lo, 100, 1e-6);
  EXPECT_NEAR(range(plot::AxisSlot::Y1).first, 20, 1.0);
  EXPECT_FALSE(query_rect_bounds(cell()));
}

TEST_F(ReadmeUsageTest, ARightDragDrawsAZoomBoxAndZoomsToIt) {
  plot_v1_with_a_wide_view();
  ui.drag(at(20, 30), at(60, 70), gui::MouseButton::right, 10);
  ui.frame(2);
  const auto [left, right] = range(plot::AxisSlot::X1);
  const auto [bottom, top] = range(plot::AxisSlot::Y1);
  EXPECT_NEAR(left, 20, 1.0);
  EXPECT_NEAR(right, 60, 1.0);
  EXPECT_NEAR(bottom, 30, 1.0);
  EXPECT_NEAR(top, 70, 1.0);
  EXPECT_FALSE(tab->plot_menu().is_open()) << "a drag is no click";
}

TEST_F(ReadmeUsageTest, ARightClickWithoutADragOpensTheCellsMenu) {
  plot_v1_with_a_wide_view();
  ui.click(at(50, 50), gui::MouseButton::right);
  ui.frame(2);
  ASSERT_TRUE(tab->plot_menu().is_open());
  std::vector<std::string> entries;
  for (const auto& child : tab->plot_menu().children())
    entries.emplace_back(child->display_label());
  EXPECT_THAT(entries, ElementsAre("Add Annotations", "Analysis Module", "Edit Title",
                                   "Edit Y-Axis Label", "Show Legend"));
  EXPECT_EQ(range(plot::AxisSlot::X1), std::pair(0.0, 100.0));
  ui.move_mouse(at(50, 50));
  ui.frame(2);
  EXPECT_TRUE(std::filesystem::exists(ui.save_screenshot("readme_cell_menu")));
}

TEST_F(ReadmeUsageTest, ADoubleClickFitsTheViewToTheData) {
  plot_v1_with_a_wide_view();
  ui.click(at(50, 50));
  ui.click(at(50, 50));
  ui.frame(2);
  const auto [left, right] = range(plot::AxisSlot::X1);
  const auto [bottom, top] = range(plot::AxisSlot::Y1);
  EXPECT_NEAR(left, 0, 0.5);
  EXPECT_NEAR(right, 10, 0.5);
  // The data's 0 .. 20, with a twentieth of that as margin above and below.
  EXPECT_NEAR(bottom, -1, 1e-6);
  EXPECT_NEAR(top, 21, 1e-6);
}

struct QueryGesture {
  const char* name;
  gui::MouseButton button;
  bool ctrl;
};

class ReadmeQueryTest : public ReadmeUsageTest,
                        public ::testing::WithParamInterface<QueryGesture> {};

TEST_P(ReadmeQueryTest, DrawsAQueryWindowWithTheStatisticsOfTheSeriesInsideIt) {
  plot_v1_with_a_wide_view();
  if (GetParam().ctrl) ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.drag(at(2, 1), at(6, 40), GetParam().button, 10);
  if (GetParam().ctrl) ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  EXPECT_EQ(range(plot::AxisSlot::X1), std::pair(0.0, 100.0)) << "no pan under the gesture";
  const auto drawn = query_rect_bounds(cell());
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->x1, 2, 1.0);
  EXPECT_NEAR(drawn->x2, 6, 1.0);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add Query Window");
  const auto readout = query_rect_of(cell())->results_annotation();
  ASSERT_TRUE(readout);
  EXPECT_THAT(std::string(readout->display_label()),
              ::testing::StartsWith("a.csv - V1:\n  Mean: "));
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, ReadmeQueryTest,
    ::testing::Values(QueryGesture{"CtrlLeftDrag", gui::MouseButton::left, true},
                      QueryGesture{"MiddleDrag", gui::MouseButton::middle, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadmeUsageTest, EditUndoAndRedoAndTheirKeysStepThroughThePlotTabsOwnHistory) {
  auto file = add_file("a.csv");
  drag_onto(*row(*file, "V1"), cell(), 1);
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.drag(inside(cell(), 0.2, 0.2), inside(cell(), 0.6, 0.6), gui::MouseButton::left, 10);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  ASSERT_TRUE(query_rect_bounds(cell()));

  with_ctrl(GLFW_KEY_Z);
  EXPECT_FALSE(query_rect_bounds(cell()));
  EXPECT_EQ(plot_lines(cell()).size(), 1u);
  edit_menu("Undo");
  EXPECT_TRUE(plot_lines(cell()).empty());
  with_ctrl(GLFW_KEY_Y);
  EXPECT_THAT(labels(cell()), ElementsAre("a.csv - V1"));
  edit_menu("Redo");
  EXPECT_TRUE(query_rect_bounds(cell()));

  // Another tab has a history of its own: nothing to undo there, and Plot 1 keeps its steps.
  auto plot1 = tab;
  auto bar = find_tab_bar(*app::main_window().plot_book_tab_bar.lock()->selected());
  ui.click(*bar->find("+##add_plot"));
  ui.frame(3);
  ASSERT_NE(get_active_subplot(app::main_window().plot_book_tab_bar.lock().get()), plot1);
  with_ctrl(GLFW_KEY_Z);
  EXPECT_TRUE(query_rect_bounds(*plot1->plot_list()[0]));
  EXPECT_EQ(commands::bus().undo_label(plot1->record_uid()), "Add Query Window");
}

}  // namespace
}  // namespace trazzo::plotting
