// The zoom rectangle item: layout of its grab areas, drags from the snapshot, the zoom on
// release, hover counting and keeping it inside the view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plotting/gestures/zoom_rect.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

using A = ZoomRect::GrabArea;
using ::testing::Contains;

plot::Point pt(double x, double y) { return {x, y}; }

// A zoom rectangle in a drawing list in an in-plot container of a plot.
struct Placed {
  Placed() {
    plot->axis(plot::AxisSlot::X1).set_range(0, 10);
    plot->axis(plot::AxisSlot::Y1).set_range(0, 10);
    plot->add<plot::DrawInPlot>()->add<DrawingList>()->attach(rect);
  }
  std::shared_ptr<plot::Plot> plot = std::make_shared<plot::Plot>();
  std::shared_ptr<ZoomRect> rect = std::make_shared<ZoomRect>();
  gui::Item& area(A a) { return rect->grab_area(a); }
};

TEST(ZoomRectTest, ANewRectangleIsAPointWithTheThemeColourAndNoFill) {
  ZoomRect r;
  EXPECT_EQ(r.rect(), DataRect{});
  EXPECT_EQ(r.color(), markup_default_color());
  EXPECT_EQ(r.fill(), (plot::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(r.thickness(), -1.0);
  EXPECT_EQ(r.grab_thickness(), 5.0);
  EXPECT_EQ(r.drag_type(), "unknown");
  EXPECT_EQ(r.hover_count(), 0);
  EXPECT_EQ(ZoomRect(plot::Rgba{1, 2, 3, 4}).color(), (plot::Rgba{1, 2, 3, 4}));
  ASSERT_EQ(r.children().size(), 10u);
  EXPECT_EQ(r.children().front().get(), &r.visible_rect());
}

TEST(ZoomRectTest, TheInsideGrabAreaIsTheMiddleQuarter) {
  ZoomRect r;
  r.set_rect({0, 0, 8, 4});
  const auto at = [&](A a) { return std::pair(r.grab_area(a).p1, r.grab_area(a).p2); };
  EXPECT_EQ(at(A::center), std::pair(pt(3, 1.5), pt(5, 2.5)));
  EXPECT_EQ(at(A::edge_top), std::pair(pt(0, 0), pt(8, 0)));
  EXPECT_EQ(at(A::corner_bl), std::pair(pt(0, 4), pt(0, 4)));
  r.set_rect({8, 4, 0, 0});
  EXPECT_EQ(at(A::center), std::pair(pt(5, 2.5), pt(3, 1.5)));
  EXPECT_EQ(r.visible_rect().pmin, pt(8, 4));
  r.set_grab_thickness(10);
  for (int a = 0; a < grab_area_count; ++a)
    EXPECT_EQ(r.grab_area(static_cast<A>(a)).min_side, 10.0);
  EXPECT_EQ(r.grab_area(A::corner_tl).hover_cursor, ImGuiMouseCursor_ResizeNESW);
  EXPECT_EQ(r.grab_area(A::corner_tr).hover_cursor, ImGuiMouseCursor_ResizeNWSE);
}

TEST(ZoomRectTest, ClampingKeepsTheSizeAndEndsOnTheMaximumWhenTooLarge) {
  const struct {
    double x1, x2, expected_x1, expected_x2;
  } cases[] = {{-2, 3, 0, 5}, {8, 13, 5, 10}, {0, 10, 0, 10}, {-5, 20, -15, 10}, {2, 4, 2, 4}};
  for (const auto& c : cases) {
    const DataRect r = clamp_rect({c.x1, 2, c.x2, 3}, 0, 10, 0, 10);
    EXPECT_EQ(std::pair(r.x1, r.x2), std::pair(c.expected_x1, c.expected_x2))
        << c.x1 << " " << c.x2;
    EXPECT_EQ(std::pair(r.y1, r.y2), std::pair(2.0, 3.0));
  }
  EXPECT_EQ(clamp_rect({1, -1, 2, 1}, 0, 10, 0, 10), (DataRect{1, 0, 2, 2}));
}

TEST(ZoomRectTest, ClampingNeedsAPlotAbove) {
  auto root = std::make_shared<gui::Group>("viewport");
  auto r = root->add<DrawingList>()->add<ZoomRect>();
  try {
    r->set_clamp_inside(true);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "clamp_inside requires to be in a plot");
  }
  EXPECT_TRUE(r->clamp_inside());
  EXPECT_NO_THROW(r->set_clamp_inside(true));  // already the value: nothing happens
  auto loose = std::make_shared<ZoomRect>();
  EXPECT_NO_THROW(loose->set_clamp_inside(false));
  EXPECT_THROW(loose->set_clamp_inside(true), std::logic_error);

  Placed placed;
  placed.rect->set_rect({8, 1, 13, 2});
  placed.rect->set_clamp_inside(true);
  placed.rect->set_clamp_inside(false);
  placed.rect->set_clamp_inside(true);
  EXPECT_EQ(placed.plot->hooks.render.fns().size(), 1u);  // one hook however often it is switched
  placed.rect->clamp_to_view(*placed.plot);
  EXPECT_EQ(placed.rect->rect(), (DataRect{5, 1, 10, 2}));
}

TEST(ZoomRectTest, DragsComputeFromTheSnapshotAndShowAReadout) {
  Placed p;
  p.rect->set_rect({0, 0, 10, 10});
  int dragging = 0, dragged = 0;
  p.rect->on_dragging = [&](ZoomRect&, const DataRect&) { ++dragging; };
  p.rect->on_dragged = [&](ZoomRect&, const DataRect&) { ++dragged; };
  ZoomRect::handler_dragging(p.area(A::corner_br), {-15, 3});
  EXPECT_EQ(p.rect->rect(), (DataRect{-5, 0, 0, 13}));
  ZoomRect::handler_dragging(p.area(A::corner_br), {-5, 3});  // the same drag, from the snapshot
  EXPECT_EQ(p.rect->rect(), (DataRect{0, 0, 5, 13}));
  ASSERT_TRUE(p.rect->annotation());
  EXPECT_EQ(p.rect->annotation()->display_label(),
            "Zooming to (x1=0.00, y1=0.00), (x2=5.00, y2=13.00)");
  EXPECT_EQ(p.rect->annotation()->parent(), p.plot.get());
  EXPECT_EQ(dragging, 2);
  EXPECT_EQ(p.rect->hover_count(), 1);
  // A drag of another area restarts from the current rectangle; the first area's end only
  // gives a hover count back.
  ZoomRect::handler_dragging(p.area(A::edge_left), {4, 7});
  EXPECT_EQ(p.rect->rect(), (DataRect{4, 0, 5, 13}));
  EXPECT_EQ(p.rect->hover_count(), 2);
  ZoomRect::handler_dragged(p.area(A::corner_br));
  EXPECT_TRUE(p.rect->was_dragging());
  ZoomRect::handler_dragged(p.area(A::edge_left));
  EXPECT_FALSE(p.rect->was_dragging());
  EXPECT_EQ(p.rect->hover_count(), 0);
  EXPECT_EQ(dragged, 1);
  EXPECT_TRUE(p.rect->annotation());  // stays until the release
}

TEST(ZoomRectTest, ReleaseHidesAndZoomsOrReportsAnEmptyRectangle) {
  Placed p;
  int no_zoom = 0;
  p.rect->on_no_zoom = [&](ZoomRect&, const DataRect&) { ++no_zoom; };
  p.rect->set_rect({1, 2, 5, 8});
  ZoomRect::handler_dragging(p.area(A::center), {0, 0});
  ZoomRect::handler_release(p.area(A::center));
  EXPECT_FALSE(p.rect->show());
  EXPECT_FALSE(p.rect->annotation());
  EXPECT_EQ(p.plot->children().size(), 1u);  // the readout is gone
  EXPECT_EQ(p.plot->axis(plot::AxisSlot::X1).min(), 1);
  EXPECT_EQ(p.plot->axis(plot::AxisSlot::Y1).max(), 8);
  EXPECT_EQ(no_zoom, 0);

  p.rect->set_rect({1, 2, 2, 2});  // flat in one direction only: still a zoom
  ZoomRect::handler_release(p.area(A::center));
  EXPECT_EQ(p.plot->axis(plot::AxisSlot::X1).max(), 2);
  EXPECT_EQ(no_zoom, 0);

  test::LogCapture log("ZOOM");
  p.rect->set_rect({3, 3, 3, 3});
  ZoomRect::handler_release(p.area(A::center));
  ZoomRect::handler_release(p.area(A::edge_top));  // every grab area reports the release
  EXPECT_EQ(no_zoom, 2);
  EXPECT_EQ(p.plot->axis(plot::AxisSlot::X1).max(), 2);
  EXPECT_THAT(log.lines(), Contains("debug no box"));
  EXPECT_THAT(log.lines(), Contains("debug opening menu"));
}

TEST(ZoomRectTest, HoverCountsNeverGoBelowZero) {
  Placed p;
  ZoomRect::handler_lost_hover(p.area(A::center));
  EXPECT_EQ(p.rect->hover_count(), 0);
  ZoomRect::handler_got_hover(p.area(A::center));
  ZoomRect::handler_got_hover(p.area(A::edge_top));
  ZoomRect::handler_lost_hover(p.area(A::center));
  EXPECT_EQ(p.rect->hover_count(), 1);
  ZoomRect::handler_dragged(p.area(A::corner_tl));  // no drag of that area: a hover count back
  EXPECT_EQ(p.rect->hover_count(), 0);
}

}  // namespace
}  // namespace trazzo::plotting
