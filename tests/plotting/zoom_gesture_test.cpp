// The right-button zoom of a plot cell: the area test, the readout, and the gesture's states
// driven by injected pointer reports.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "plotting/gesture_fixture.hpp"
#include "plotting/gestures/plot_zoom.hpp"
#include "plotting/plot_cell.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

TEST(MeaningfulAreaTest, BothSidesMustExceedATenThousandthOfTheView) {
  plot::Plot p;
  const struct {
    double x_min, x_max, y_min, y_max;
    DataRect rect;
    bool expected;
  } cases[] = {
      {0, 100, 0, 100, {0, 0, 0, 0}, false},           // a point
      {0, 100, 0, 100, {0, 0, 50, 0}, false},          // horizontal only
      {0, 100, 0, 100, {0, 0, 0, 50}, false},          // vertical only
      {0, 100, 0, 100, {0, 0, 0.01, 50}, false},       // width exactly the tolerance
      {0, 100, 0, 100, {0, 0, 0.0101, 0.0101}, true},  // just above on both axes
      {0, 100, 0, 100, {5, 5, 1, 1}, true},            // corners in any order
      {100, 0, 0, 100, {0, 0, 0.0101, 0.0101}, true},  // reversed limits, same tolerance
      {3, 3, 0, 100, {0, 0, 1e-9, 1}, true},           // a zero span tolerates any extent
  };
  for (const auto& c : cases) {
    p.axis(plot::AxisSlot::X1).set_range(c.x_min, c.x_max);
    p.axis(plot::AxisSlot::Y1).set_range(c.y_min, c.y_max);
    EXPECT_EQ(meaningful_area(c.rect, p), c.expected) << describe(c.rect);
  }
}

TEST(ZoomTextTest, ShowsTwoDecimalsOffATimeAxisAndNeverTimesForY) {
  plot::Plot p;
  EXPECT_EQ(zoom_text({1, 0.001, 2.5, 0.004}, p),
            "Zooming to (x1=1.00, y1=0.00), (x2=2.50, y2=0.00)");
  EXPECT_EQ(zoom_text({-3, -3, 0, 7}, p), "Zooming to (x1=-3.00, y1=-3.00), (x2=0.00, y2=7.00)");
  p.axis(plot::AxisSlot::X1).scale = plot::AxisScale::Time;
  EXPECT_EQ(zoom_text({0, 1, 3600, 2}, p),
            "Zooming to (x1=12:00:00am, y1=1.00), (x2=1:00:00am, y2=2.00)");
}

TEST(PlotZoomRectTest, ShowsOneReadoutWhileTheBoxHasAreaAndClearsIt) {
  plot::Plot p;
  p.axis(plot::AxisSlot::X1).set_range(0, 10);
  p.axis(plot::AxisSlot::Y1).set_range(0, 10);
  auto box = std::make_shared<PlotZoomRect>();
  box->set_rect({2, 5, 2, 5});
  EXPECT_EQ(box->visible_rect().pmin.x, 2);
  EXPECT_EQ(box->visible_rect().pmax.y, 5);
  EXPECT_FALSE(box->has_area(p));
  box->update_zoom_annotation(p);
  EXPECT_FALSE(box->annotation());

  box->set_rect({2, 5, 4, 8});
  box->update_zoom_annotation(p);
  box->update_zoom_annotation(p);
  ASSERT_TRUE(box->annotation());
  EXPECT_EQ(p.children().size(), 1u);
  EXPECT_EQ(box->annotation()->display_label(),
            "Zooming to (x1=2.00, y1=5.00), (x2=4.00, y2=8.00)");
  EXPECT_EQ(box->annotation()->x(), 4);
  EXPECT_EQ(box->annotation()->y(), 8);
  EXPECT_TRUE(box->annotation()->clamp());

  box->set_rect({2, 5, 2, 8});  // shrunk below the threshold: the next update removes it
  box->update_zoom_annotation(p);
  EXPECT_TRUE(p.children().empty());
  box->set_rect({2, 5, 4, 8});
  box->update_zoom_annotation(p);
  box->clear_annotation();
  box->clear_annotation();
  EXPECT_TRUE(p.children().empty());
}

class ZoomGestureTest : public GestureTest {
 protected:
  void SetUp() override {
    GestureTest::SetUp();
    handler = std::make_shared<PlotZoomHandler>(cell(), *tab, [this] { ++menus; });
  }
  void press(ImVec2 screen, plot::Point at) {
    point_at(screen, at);
    handler->on_mouse_down();
  }
  void drag_to(ImVec2 screen, plot::Point at) {
    point_at(screen, at);
    handler->on_dragging();
  }
  // The cell's in-plot containers (the box lives in one while it is shown).
  std::size_t containers() const {
    std::size_t n = 0;
    for (const auto& child : tab->plot_list()[0]->children())
      n += std::dynamic_pointer_cast<plot::DrawInPlot>(child) != nullptr;
    return n;
  }

  std::shared_ptr<PlotZoomHandler> handler;
  int menus = 0;
};

TEST_F(ZoomGestureTest, APureClickOpensTheMenuOnceAndZoomsNothing) {
  press({100, 100}, {10, 10});
  point_at({104, 96}, {11, 11});  // 4 pixels on both axes: about 5.7 in a straight line
  handler->on_dragging();
  EXPECT_FALSE(handler->is_dragging());
  handler->on_dragged();  // a drag end before the threshold changes nothing
  EXPECT_TRUE(handler->in_progress());
  handler->on_mouse_release();
  EXPECT_EQ(menus, 1);
  EXPECT_FALSE(handler->in_progress());
  EXPECT_EQ(cell().axis(plot::AxisSlot::X1).max(), 100);
  handler->on_mouse_release();
  EXPECT_EQ(menus, 1);
}

TEST_F(ZoomGestureTest, FivePixelsAlongOneAxisStartTheDragAndTheBox) {
  press({100, 100}, {10, 10});
  handler->on_mouse_down();  // the held button reported again
  drag_to({105, 100}, {20, 10});
  EXPECT_TRUE(handler->is_dragging());
  ASSERT_TRUE(handler->zoom_rect());
  EXPECT_EQ(handler->zoom_rect()->rect(), (DataRect{10, 10, 20, 10}));
  handler->on_mouse_release();  // a release during a drag changes nothing
  EXPECT_TRUE(handler->in_progress());
}

TEST_F(ZoomGestureTest, ADragZoomsTheCellAndGivesEveryCellItsXRange) {
  cell().axis(plot::AxisSlot::Y2).set_range(-1, 1);
  cell(9).axis(plot::AxisSlot::Y1).set_range(5, 6);
  test::LogCapture log("DEBUG");
  press({300, 300}, {40, 30});
  drag_to({250, 250}, {35, 20});
  drag_to({200, 200}, {20, 10});  // up and to the left
  EXPECT_EQ(containers(), 1u);
  handler->on_dragged();
  const auto& x = cell().axis(plot::AxisSlot::X1);
  const auto& y = cell().axis(plot::AxisSlot::Y1);
  EXPECT_EQ(std::pair(x.min(), x.max()), std::pair(20.0, 40.0));
  EXPECT_EQ(std::pair(y.min(), y.max()), std::pair(10.0, 30.0));
  EXPECT_EQ(cell().axis(plot::AxisSlot::Y2).max(), 1);
  for (const auto& other : tab->plot_list()) EXPECT_EQ(other->axis(plot::AxisSlot::X1).min(), 20);
  EXPECT_EQ(cell(9).axis(plot::AxisSlot::Y1).min(), 5);
  EXPECT_EQ(containers(), 0u);
  EXPECT_TRUE(cell().children().empty());  // readout gone too
  EXPECT_FALSE(handler->in_progress());
  EXPECT_FALSE(commands::bus().undo_label(tab->record_uid()));
  EXPECT_THAT(log.lines(), Contains("debug Applied zoom to (20.000, 10.000) - (40.000, 30.000)"));
}

TEST_F(ZoomGestureTest, AFlatBoxZoomsNothingButEndsTheGesture) {
  test::LogCapture log("DEBUG");
  press({100, 100}, {10, 10});
  drag_to({200, 100}, {50, 10});
  handler->on_dragged();
  EXPECT_EQ(cell().axis(plot::AxisSlot::X1).min(), 0);
  EXPECT_EQ(containers(), 0u);
  EXPECT_FALSE(handler->in_progress());
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::Not(HasSubstr("Applied zoom")));
}

TEST_F(ZoomGestureTest, AReleaseOffThePlotAreaEndsAPressWithoutAMenu) {
  press({100, 100}, {10, 10});
  handler->on_release_elsewhere();
  EXPECT_FALSE(handler->in_progress());
  EXPECT_EQ(menus, 0);
  press({300, 300}, {30, 30});  // starts afresh at the new point
  drag_to({300, 310}, {30, 40});
  handler->on_release_elsewhere();  // a started drag goes on to its drag end
  EXPECT_TRUE(handler->in_progress());
  EXPECT_EQ(handler->zoom_rect()->rect(), (DataRect{30, 30, 30, 40}));
}

TEST_F(ZoomGestureTest, AFailingPointerLeavesTheHandlerIdle) {
  core::app().services<GestureInput>().pointer = [](const plot::Plot&) -> PointerReading {
    throw std::runtime_error("no layout");
  };
  test::LogCapture log("DEBUG");
  handler->on_mouse_down();
  EXPECT_FALSE(handler->in_progress());
  EXPECT_THAT(log.lines(), Contains("debug Error in mouse down: no layout"));
}

}  // namespace
}  // namespace trazzo::plotting
