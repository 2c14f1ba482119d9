// The draggable rectangle in the real window: a right drag on its inside moves it instead of
// zooming the cell, a right drag on a corner resizes it, hovering shows its diagonals and the
// grab area's cursor, and a clamped rectangle comes back into the view after a zoom.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "plotting/markup_module.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::plotting {
namespace {

using A = DragRect::GrabArea;

class DragRectUiTest : public ui_test::UiTest {
 protected:
  void SetUp() override {
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    window->no_title_bar = true;
    auto tab_item = window->add<gui::TabBar>("##book")->add<gui::Tab>("Plot 1");
    widget = std::make_shared<PlotTab>(tab_item);
    tab_item->attach(widget);
    cell().axis(plot::AxisSlot::X1).set_range(0, 100);
    cell().axis(plot::AxisSlot::Y1).set_range(0, 100);
    add_markup_container(cell())->attach(rect);
    rect->set_rect({20, 20, 60, 60});
    ui.frame(3);
  }

  PlotCell& cell() { return *widget->plot_list()[0]; }
  ImVec2 screen(double x, double y) {
    const auto& area = cell().layout()->plot_area;
    return {static_cast<float>(cell().axis(plot::AxisSlot::X1).mapping(false, area).to_px(x)),
            static_cast<float>(cell().axis(plot::AxisSlot::Y1).mapping(true, area).to_px(y))};
  }
  std::pair<double, double> x_range() {
    const auto& x = cell().plot_state().axis(plot::AxisSlot::X1);
    return {x.min(), x.max()};
  }

  std::shared_ptr<PlotTab> widget;
  std::shared_ptr<DragRect> rect = std::make_shared<DragRect>();
};

TEST_F(DragRectUiTest, ARightDragOnTheInsideMovesTheRectangleAndLeavesTheViewAlone) {
  int steps = 0, ends = 0;
  rect->on_dragging = [&](DragRect&, const DataRect&) { ++steps; };
  rect->on_dragged = [&](DragRect&, const DataRect&) { ++ends; };
  ui.drag(screen(40, 40), screen(70, 30), gui::MouseButton::right, 10);
  ui.frame(2);
  const DataRect moved = rect->rect();
  EXPECT_NEAR(moved.x1, 50, 1.0);
  EXPECT_NEAR(moved.x2, 90, 1.0);
  EXPECT_NEAR(moved.y1, 10, 1.0);
  EXPECT_NEAR(moved.w(), 40, 1e-9);
  EXPECT_EQ(x_range(), std::pair(0.0, 100.0)) << "the cell did not zoom";
  EXPECT_GT(steps, 0);
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(rect->was_dragging());
  EXPECT_TRUE(rect->show());
}

TEST_F(DragRectUiTest, ARightDragOnACornerResizesAndALeftDragDoesNothing) {
  ui.drag(screen(60, 60), screen(80, 90), gui::MouseButton::right, 10);
  ui.frame(2);
  EXPECT_EQ(rect->rect().x1, 20);
  EXPECT_EQ(rect->rect().y1, 20);
  EXPECT_NEAR(rect->rect().x2, 80, 1.0);
  EXPECT_NEAR(rect->rect().y2, 90, 1.0);

  const DataRect before = rect->rect();
  ui.drag(screen(50, 55), screen(10, 10), gui::MouseButton::left, 10);
  ui.frame(2);
  EXPECT_EQ(rect->rect(), before);
}

TEST_F(DragRectUiTest, HoveringShowsTheDiagonalsAndTheGrabAreasCursor) {
  int hovered_frames = 0;
  rect->on_hover = [&](DragRect&, const DataRect&) { ++hovered_frames; };
  ui.move_mouse(screen(40, 40));
  ui.frame(3);
  EXPECT_TRUE(rect->diagonal1().show());
  EXPECT_TRUE(rect->grab_area(A::center).state().hovered);
  EXPECT_EQ(ImGui::GetMouseCursor(), ImGuiMouseCursor_ResizeAll);
  EXPECT_GE(hovered_frames, 2);
  ui.move_mouse(screen(90, 90));
  ui.frame(3);
  EXPECT_FALSE(rect->diagonal1().show());
  EXPECT_EQ(rect->hover_count(), 0);
}

TEST_F(DragRectUiTest, AClampedRectangleComesBackIntoTheViewAfterAZoom) {
  rect->set_clamp_inside(true);
  cell().axis(plot::AxisSlot::X1).set_range(50, 100);
  ui.frame(2);
  EXPECT_EQ(rect->rect(), (DataRect{50, 20, 90, 60}));
  EXPECT_EQ(rect->grab_area(A::corner_tl).p1, (plot::Point{50, 20}));
}

}  // namespace
}  // namespace trazzo::plotting
