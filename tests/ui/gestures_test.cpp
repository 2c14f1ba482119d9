// The plot gestures in the real window: a click that does not move the pointer while pressed
// keeps the view, a right drag zooms a cell and every cell follows its X range, a Ctrl drag draws a
// query window that a left drag then moves, each one undo step, and a refresh request recomputes a
// window's readout on the next frame.

#include <array>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "commands/bus.hpp"
#include "data/dataset.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/query/query_commands.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/series/draw_data.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plotting {
namespace {

using ui_test::UiTest;

class GesturesUiTest : public UiTest {
 protected:
  void SetUp() override {
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto tab_item = window->add<gui::TabBar>("##book")->add<gui::Tab>("Plot 1");
    tab = std::make_shared<PlotTab>(tab_item);
    tab_item->attach(tab);
    tab->change_subplot_count(2, 1);
    for (const auto& c : tab->plot_list()) {
      c->axis(plot::AxisSlot::X1).set_range(0, 100);
      c->axis(plot::AxisSlot::Y1).set_range(0, 100);
    }
    ui.frame(3);
  }

  PlotCell& cell() { return *tab->plot_list()[0]; }
  // Where the data point (x, y) of the first cell is on screen.
  ImVec2 at(double x, double y) {
    const auto& area = cell().layout()->plot_area;
    const auto px = cell().axis(plot::AxisSlot::X1).mapping(false, area).to_px(x);
    const auto py = cell().axis(plot::AxisSlot::Y1).mapping(true, area).to_px(y);
    return {static_cast<float>(px), static_cast<float>(py)};
  }
  std::pair<double, double> x_range(const PlotCell& c) {
    const auto& x = c.plot_state().axis(plot::AxisSlot::X1);
    return {x.min(), x.max()};
  }

  std::shared_ptr<PlotTab> tab;
};

TEST_F(GesturesUiTest, ARightDragZoomsTheCellAndTheOtherCellsFollowItsXRange) {
  ui.drag(at(20, 30), at(60, 70), gui::MouseButton::right, 10);
  ui.frame(2);
  const auto [lo, hi] = x_range(cell());
  EXPECT_NEAR(lo, 20, 1.0);
  EXPECT_NEAR(hi, 60, 1.0);
  EXPECT_NEAR(cell().axis(plot::AxisSlot::Y1).min(), 30, 1.0);
  EXPECT_EQ(x_range(*tab->plot_list()[1]), x_range(cell()));
  EXPECT_EQ(tab->plot_list()[1]->axis(plot::AxisSlot::Y1).max(), 100);
  EXPECT_FALSE(tab->plot_menu().is_open());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()));
  for (const auto& child : cell().children()) ADD_FAILURE() << "left behind: " << child->label();
}

// A left click whose press is read in the frame that also reads the pointer's jump to it (a busy
// or sleeping loop) moves no view, wherever the pointer came from; motion with the button held
// still pans.
TEST_F(GesturesUiTest, AClickWithoutMotionWhilePressedKeepsTheView) {
  const std::pair<double, double> untouched{0.0, 100.0};
  const std::pair<ImVec2, const char*> jumps[] = {
      {at(10, 10), "from inside the plot"},
      {{2, 2}, "from outside the plot"},
  };
  for (const auto& [from, what] : jumps) {
    SCOPED_TRACE(what);
    ui.move_mouse(from);
    ui.frame(2);
    ui.move_and_press(at(60, 60));
    ui.mouse_up();
    ui.settle();
    EXPECT_EQ(x_range(cell()), untouched);
    EXPECT_EQ(cell().axis(plot::AxisSlot::Y1).min(), 0.0);
    EXPECT_EQ(cell().axis(plot::AxisSlot::Y1).max(), 100.0);
  }
  ui.move_and_press(at(60, 60));
  ui.move_mouse(at(40, 60));
  ui.mouse_up();
  ui.settle();
  EXPECT_NEAR(x_range(cell()).first, 20.0, 1.0) << "a drag pans by the motion while held";
}

TEST_F(GesturesUiTest, ACtrlDragDrawsAQueryWindowThatALeftDragMoves) {
  ui.key_down(GLFW_KEY_LEFT_CONTROL);
  ui.drag(at(20, 20), at(40, 50), gui::MouseButton::left, 10);
  ui.key_up(GLFW_KEY_LEFT_CONTROL);
  ui.frame(2);
  EXPECT_EQ(x_range(cell()), std::pair(0.0, 100.0));  // no pan under the gesture
  const auto drawn = query_rect_bounds(cell());
  ASSERT_TRUE(drawn);
  EXPECT_NEAR(drawn->x1, 20, 1.0);
  EXPECT_NEAR(drawn->y2, 50, 1.0);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Add Query Window");

  ui.drag(at(30, 35), at(50, 35), gui::MouseButton::left, 10);  // the middle of the window
  ui.frame(2);
  const auto moved = query_rect_bounds(cell());
  ASSERT_TRUE(moved);
  EXPECT_NEAR(moved->x1 - drawn->x1, 20, 1.0);
  EXPECT_EQ(moved->y1, drawn->y1);
  EXPECT_EQ(commands::bus().undo_label(tab->record_uid()), "Move Query Window");
  EXPECT_EQ(x_range(cell()), std::pair(0.0, 100.0));
  ASSERT_TRUE(commands::bus().undo(tab->record_uid()));
  EXPECT_EQ(query_rect_bounds(cell()), drawn);
  ui.move_mouse(at(80, 80));
  ui.frame(2);
  EXPECT_TRUE(std::filesystem::exists(ui.save_screenshot("query_window")));
}

TEST_F(GesturesUiTest, ARefreshRequestRecomputesTheReadoutOnTheNextFrame) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{10, 20, 30}, std::vector<float>{10, 20, 30}));
  draw_data->set_df(std::make_shared<const data::Dataset>());
  auto line = cell().add<plot::PlotLine>("v");
  line->set_xy({10, 20, 30}, {10, 20, 30});
  set_draw_data(*line, draw_data);
  auto window = create_query_rect(cell(), {0, 0, 25, 100});
  int hovered_frames = 0;
  window->on_hover = [&](QueryRect&, const DataRect&) { ++hovered_frames; };
  ui.move_mouse(at(12, 50));
  ui.frame(2);
  EXPECT_GE(hovered_frames, 2);
  const auto first = window->results_annotation();
  ASSERT_TRUE(first);
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{10, 20}, std::vector<float>{1, 3}));
  request_query_refresh(tab->built_cells());
  ui.frame(2);
  ASSERT_TRUE(window->results_annotation());
  EXPECT_NE(window->results_annotation(), first);
  EXPECT_EQ(window->results_annotation()->display_label(),
            "v:\n  Mean: 2.000\n  Delta: 2.000 pk-pk\n  Window Width: 10.000s");
  EXPECT_FALSE(window->pending_refresh);
  EXPECT_TRUE(std::filesystem::exists(ui.save_screenshot("query_results")));
}

// A query window answers only the left button: inside it a right drag still zooms the cell
// and a right click opens the cell's menu.
TEST_F(GesturesUiTest, InsideAQueryWindowTheRightButtonIsTheCells) {
  create_query_rect(cell(), {10, 10, 90, 90});
  ui.frame(2);
  ui.drag(at(30, 30), at(60, 70), gui::MouseButton::right, 10);
  ui.frame(2);
  const auto [lo, hi] = x_range(cell());
  EXPECT_NEAR(lo, 30, 1.0);
  EXPECT_NEAR(hi, 60, 1.0);

  ui.click(at(45, 50), gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(tab->plot_menu().is_open());
}

// Inside a query window the wheel and a double-click are the cell's too: the wheel zooms the
// cell, a double-click fits it to its data, and the window stays where it is.
TEST_F(GesturesUiTest, InsideAQueryWindowTheWheelZoomsAndADoubleClickFits) {
  cell().add<plot::PlotLine>("v")->set_xy({20, 40}, {30, 60});
  create_query_rect(cell(), {10, 10, 90, 90});
  ui.frame(2);
  const ImVec2 inside = at(50, 50);
  ui.move_mouse(inside);
  ui.wheel(1);
  ui.frame(2);
  const auto [lo, hi] = x_range(cell());
  EXPECT_GT(lo, 1.0) << "the wheel zoomed in";
  EXPECT_LT(hi, 99.0);
  ui.click(inside);
  ui.click(inside);
  ui.frame(2);
  const auto [fit_lo, fit_hi] = x_range(cell());
  EXPECT_NEAR(fit_lo, 20, 2.0) << "the double-click fitted the cell to its line";
  EXPECT_NEAR(fit_hi, 40, 2.0);
  EXPECT_EQ(query_rect_bounds(cell()), (DataRect{10, 10, 90, 90}));
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid())) << "the window did not move";
  ui.save_screenshot("query_window_wheel_and_fit");
}

// The results of a query window near the plot's right edge are pushed back over the window's
// own right edge: the box is drawn over that edge, not crossed by it.
TEST_F(GesturesUiTest, AQueryWindowsResultsAreDrawnOverItsOwnEdge) {
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_normal_series(
      data::downsample::make_xy(std::vector<double>{70, 80, 95}, std::vector<float>{10, 20, 30}));
  draw_data->set_df(std::make_shared<const data::Dataset>());
  auto line = cell().add<plot::PlotLine>("v");
  line->set_xy({70, 80, 95}, {10, 20, 30});
  set_draw_data(*line, draw_data);
  auto window = create_query_rect(cell(), {60, 0, 97, 100});
  ui.move_mouse(at(80, 50));
  ui.frame(3);
  ASSERT_TRUE(window->results_annotation());
  const auto image = ui.screenshot();
  ui.save_screenshot("query_results_over_edge");
  const int edge = static_cast<int>(std::lround(at(97, 0).x));
  const int top = static_cast<int>(at(0, 100).y);
  const auto pixel = [&](int x, int y) {
    const auto* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  // Rows inside the box (it hangs 10 px below the window's top corner): the edge column looks
  // like the box a few pixels to either side of it.
  int like_the_box = 0, rows = 0;
  for (int y = top + 14; y < top + 40; ++y, ++rows)
    if (pixel(edge, y) == pixel(edge - 3, y) || pixel(edge, y) == pixel(edge + 3, y))
      ++like_the_box;
  EXPECT_GT(like_the_box, rows / 2) << "the window's edge runs through the results";
}

}  // namespace
}  // namespace trazzo::plotting
