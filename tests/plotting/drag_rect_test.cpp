// The draggable rectangle: where its outline, diagonals and grab areas sit, the drag state
// machine fed by its grab areas' handlers, hiding when released empty, hovering, the
// handlers of an owner, and keeping it inside the view.

#include <gtest/gtest.h>

#include "gui/containers.hpp"
#include "plotting/markup_module.hpp"

namespace trazzo::plotting {
namespace {

using A = DragRect::GrabArea;
using Event = DragRect::GrabEvent;

plot::Point pt(double x, double y) { return {x, y}; }

// A rectangle in an in-plot container of a plot showing 0..10 on both axes.
struct Placed {
  Placed() {
    plot->axis(plot::AxisSlot::X1).set_range(0, 10);
    plot->axis(plot::AxisSlot::Y1).set_range(0, 10);
    add_markup_container(*plot)->attach(rect);
  }
  std::shared_ptr<plot::Plot> plot = std::make_shared<plot::Plot>();
  std::shared_ptr<DragRect> rect = std::make_shared<DragRect>();
  plot::DrawInvisibleButton& area(A a) { return rect->grab_area(a); }
};

TEST(DragRectTest, ANewRectangleIsAPointWithHiddenDiagonalsAndTheThemeColour) {
  DragRect r;
  EXPECT_EQ(r.rect(), DataRect{});
  EXPECT_EQ(r.thickness(), -1.0);
  EXPECT_EQ(r.fill(), (plot::Rgba{0, 0, 0, 0}));
  EXPECT_EQ(r.grab_thickness(), 5.0);
  EXPECT_EQ(r.color(), markup_default_color());
  EXPECT_FALSE(r.clamp_inside());
  EXPECT_FALSE(r.diagonal1().show());
  EXPECT_FALSE(r.diagonal2().show());
  EXPECT_EQ(r.drag_type(), "unknown");
  EXPECT_TRUE(r.handlers().empty());
  // Drawn first the outline, then the diagonals, then the nine grab areas in their order.
  ASSERT_EQ(r.children().size(), 12u);
  EXPECT_EQ(r.children()[0].get(), &r.visible_rect());
  EXPECT_EQ(r.children()[1].get(), &r.diagonal1());
  EXPECT_EQ(r.children()[2].get(), &r.diagonal2());
  for (int a = 0; a < grab_area_count; ++a)
    EXPECT_EQ(r.children()[3 + static_cast<std::size_t>(a)].get(), &r.grab_area(static_cast<A>(a)));

  DragRect coloured(plot::Rgba{1, 2, 3, 4});
  EXPECT_EQ(coloured.color(), (plot::Rgba{1, 2, 3, 4}));
  EXPECT_EQ(coloured.visible_rect().color, (plot::Rgba{1, 2, 3, 4}));
  EXPECT_EQ(coloured.diagonal2().color, (plot::Rgba{1, 2, 3, 4}));
}

TEST(DragRectTest, GrabAreasSitOnTheCornersEdgesAndTheMiddleFifth) {
  using Span = std::pair<plot::Point, plot::Point>;
  const struct {
    DataRect rect;
    A area;
    Span expected;
  } cases[] = {
      {{0, 0, 100, 50}, A::center, {pt(40, 20), pt(60, 30)}},
      {{0, 0, 100, 50}, A::corner_tl, {pt(0, 0), pt(0, 0)}},
      {{0, 0, 100, 50}, A::corner_tr, {pt(100, 0), pt(100, 0)}},
      {{0, 0, 100, 50}, A::corner_bl, {pt(0, 50), pt(0, 50)}},
      {{0, 0, 100, 50}, A::corner_br, {pt(100, 50), pt(100, 50)}},
      {{0, 0, 100, 50}, A::edge_top, {pt(0, 0), pt(100, 0)}},
      {{0, 0, 100, 50}, A::edge_bottom, {pt(0, 50), pt(100, 50)}},
      {{0, 0, 100, 50}, A::edge_left, {pt(0, 0), pt(0, 50)}},
      {{0, 0, 100, 50}, A::edge_right, {pt(100, 0), pt(100, 50)}},
      {{10, -4, 30, 6}, A::center, {pt(18, 0), pt(22, 2)}},
      // Reversed corners stay reversed: the left edge and the inside's first point at x1.
      {{100, 0, 0, 50}, A::edge_left, {pt(100, 0), pt(100, 50)}},
      {{100, 0, 0, 50}, A::center, {pt(60, 20), pt(40, 30)}},
  };
  DragRect r;
  for (const auto& c : cases) {
    r.set_rect(c.rect);
    const auto& button = r.grab_area(c.area);
    EXPECT_EQ(Span(button.p1, button.p2), c.expected)
        << r.button_type(button) << " of " << describe(c.rect);
  }
  r.set_rect({0, 0, 100, 50});
  EXPECT_EQ(r.visible_rect().pmin, pt(0, 0));
  EXPECT_EQ(r.visible_rect().pmax, pt(100, 50));
  EXPECT_EQ(Span(r.diagonal1().p1, r.diagonal1().p2), Span(pt(0, 0), pt(100, 50)));
  EXPECT_EQ(Span(r.diagonal2().p1, r.diagonal2().p2), Span(pt(100, 0), pt(0, 50)));
  r.set_grab_thickness(12);
  for (int a = 0; a < grab_area_count; ++a)
    EXPECT_EQ(r.grab_area(static_cast<A>(a)).min_side, 12.0);
  EXPECT_EQ(r.grab_area(A::center).hover_cursor, ImGuiMouseCursor_ResizeAll);
  EXPECT_EQ(r.grab_area(A::edge_left).hover_cursor, ImGuiMouseCursor_ResizeEW);
  EXPECT_EQ(r.grab_area(A::corner_br).hover_cursor, ImGuiMouseCursor_ResizeNESW);
  EXPECT_EQ(r.grab_area(A::corner_bl).hover_cursor, ImGuiMouseCursor_ResizeNWSE);
}

TEST(DragRectTest, StyleSettersReachOnlyTheItemsThatDrawThem) {
  DragRect r;
  r.set_rect({0, 0, 4, 4});
  r.set_thickness(2);
  EXPECT_EQ(r.visible_rect().thickness, 2.0);
  EXPECT_EQ(r.diagonal1().thickness, 2.0);
  EXPECT_EQ(r.diagonal2().thickness, 2.0);
  r.set_fill({9, 9, 9, 9});
  EXPECT_EQ(r.visible_rect().fill, (plot::Rgba{9, 9, 9, 9}));
  r.set_color({5, 6, 7, 8});
  EXPECT_EQ(r.diagonal1().color, (plot::Rgba{5, 6, 7, 8}));
  r.set_rect({1, 1, 2, 2});  // a later placement keeps the style
  EXPECT_EQ(r.visible_rect().color, (plot::Rgba{5, 6, 7, 8}));
  EXPECT_EQ(r.visible_rect().fill, (plot::Rgba{9, 9, 9, 9}));
  EXPECT_EQ(r.diagonal2().thickness, 2.0);
}

TEST(DragRectTest, EachDragStepStartsFromTheRectangleAsTheDragFoundIt) {
  const struct {
    A area;
    plot::Point deltas;
    DataRect expected;
  } cases[] = {
      {A::center, {3, 1}, {3, 1, 13, 11}},        {A::edge_left, {15, 0}, {10, 0, 15, 10}},
      {A::edge_right, {-10, 0}, {0, 0, 0, 10}},  // no least size
      {A::edge_top, {0, 4}, {0, 4, 10, 10}},      {A::edge_bottom, {7, -3}, {0, 0, 10, 7}},
      {A::corner_tl, {15, 15}, {10, 10, 15, 15}}, {A::corner_br, {-15, 0}, {-5, 0, 0, 10}},
      {A::corner_tr, {2, -2}, {0, -2, 12, 10}},   {A::corner_bl, {-1, 1}, {-1, 0, 10, 11}},
  };
  for (const auto& c : cases) {
    Placed p;
    p.rect->set_rect({0, 0, 10, 10});
    DragRect::handler_dragging(p.area(c.area), {1, 1});
    DragRect::handler_dragging(p.area(c.area), c.deltas);
    EXPECT_EQ(p.rect->rect(), c.expected) << p.rect->button_type(p.area(c.area));
  }
  // A drag moved back undoes its flip.
  Placed p;
  p.rect->set_rect({0, 0, 10, 10});
  DragRect::handler_dragging(p.area(A::edge_left), {15, 0});
  DragRect::handler_dragging(p.area(A::edge_left), {5, 0});
  EXPECT_EQ(p.rect->rect(), (DataRect{5, 0, 10, 10}));
}

TEST(DragRectTest, DragStateFollowsTheGrabAreaAndCallsTheCallbacks) {
  Placed p;
  p.rect->set_rect({0, 0, 10, 10});
  std::vector<DataRect> steps;
  int dragged = 0;
  p.rect->on_dragging = [&](DragRect&, const DataRect& r) { steps.push_back(r); };
  p.rect->on_dragged = [&](DragRect&, const DataRect&) { ++dragged; };

  DragRect::handler_dragging(p.area(A::corner_tl), {0, 0});
  EXPECT_EQ(steps.back(), (DataRect{0, 0, 10, 10}));
  EXPECT_TRUE(p.rect->was_dragging());
  EXPECT_EQ(p.rect->drag_type(), "corner_tl");
  EXPECT_EQ(p.rect->hover_count(), 1);
  DragRect::handler_dragging(p.area(A::corner_tl), {2, 2});
  // Another area without a drag end: a new drag from where the corner left the rectangle.
  DragRect::handler_dragging(p.area(A::edge_right), {5, 0});
  EXPECT_EQ(p.rect->rect(), (DataRect{2, 2, 15, 10}));
  EXPECT_EQ(p.rect->hover_count(), 2);
  EXPECT_EQ(steps.size(), 3u);

  DragRect::handler_dragged(p.area(A::corner_tl));  // not the area in progress
  EXPECT_TRUE(p.rect->was_dragging());
  EXPECT_EQ(p.rect->hover_count(), 1);
  EXPECT_EQ(dragged, 0);
  DragRect::handler_dragged(p.area(A::edge_right));
  DragRect::handler_dragged(p.area(A::edge_right));
  EXPECT_FALSE(p.rect->was_dragging());
  EXPECT_EQ(p.rect->hover_count(), 0);
  EXPECT_EQ(dragged, 2);

  // The next drag takes a fresh start.
  DragRect::handler_dragging(p.area(A::edge_right), {1, 0});
  EXPECT_EQ(p.rect->rect(), (DataRect{2, 2, 16, 10}));

  // A cleared callback calls nothing; a detached grab area does nothing.
  p.rect->on_dragged = nullptr;
  EXPECT_NO_THROW(DragRect::handler_dragged(p.area(A::edge_right)));
  plot::DrawInvisibleButton loose;
  DragRect::handler_dragging(loose, {1, 1});
  DragRect::handler_release(loose);
  EXPECT_EQ(p.rect->button_type(loose), "unknown");
  EXPECT_EQ(p.rect->button_type(*p.rect), "unknown");
}

TEST(DragRectTest, HoveringShowsTheDiagonalsWhileAnyGrabAreaIsHovered) {
  Placed p;
  DragRect::handler_lost_hover(p.area(A::center));  // an end without a start
  EXPECT_EQ(p.rect->hover_count(), 0);
  DragRect::handler_got_hover(p.area(A::center));
  EXPECT_TRUE(p.rect->diagonal1().show());
  DragRect::handler_got_hover(p.area(A::edge_top));
  DragRect::handler_lost_hover(p.area(A::center));
  EXPECT_TRUE(p.rect->diagonal2().show());
  // A drag that leaves its area keeps the diagonals until the drag's hover ends too.
  DragRect::handler_dragging(p.area(A::edge_top), {0, 0});
  DragRect::handler_lost_hover(p.area(A::edge_top));
  EXPECT_TRUE(p.rect->diagonal1().show());
  DragRect::handler_dragged(p.area(A::edge_top));
  EXPECT_EQ(p.rect->hover_count(), 0);
  EXPECT_TRUE(p.rect->diagonal1().show()) << "a drag end hides nothing";
  DragRect::handler_lost_hover(p.area(A::edge_top));
  EXPECT_FALSE(p.rect->diagonal1().show());
  EXPECT_FALSE(p.rect->diagonal2().show());

  std::vector<DataRect> hovers;
  p.rect->set_rect({1, 2, 3, 4});
  p.rect->on_hover = [&](DragRect&, const DataRect& r) { hovers.push_back(r); };
  DragRect::handler_hover(p.area(A::corner_br));
  EXPECT_EQ(hovers, std::vector<DataRect>{(DataRect{1, 2, 3, 4})});
}

TEST(DragRectTest, ReleasingAnEmptyRectangleHidesItAndDeletesTheOverlayText) {
  Placed p;
  auto text = p.plot->add<plot::PlotAnnotation>("readout");
  p.rect->overlay_text = text;
  p.rect->set_rect({0, 0, 10, 10});
  DragRect::handler_release(p.area(A::center));
  EXPECT_TRUE(p.rect->show());
  p.rect->set_rect({0, 0, 0, 10});  // flat in one direction only: not empty
  DragRect::handler_release(p.area(A::center));
  EXPECT_TRUE(p.rect->show());
  EXPECT_EQ(text->parent(), p.plot.get());

  p.rect->set_rect({4, 4, 4, 4});
  DragRect::handler_release(p.area(A::edge_top));
  EXPECT_FALSE(p.rect->show());
  EXPECT_EQ(text->parent(), nullptr);
  EXPECT_NE(p.rect->parent(), nullptr) << "hidden, not deleted";
  EXPECT_NO_THROW(DragRect::handler_release(p.area(A::center)));  // no overlay text left

  auto root = std::make_shared<gui::Group>("viewport");
  auto outside = root->add<DrawingList>()->add<DragRect>();
  EXPECT_THROW(DragRect::handler_release(outside->grab_area(A::center)), std::invalid_argument);
}

TEST(DragRectTest, OwnerHandlersRunAfterTheRectanglesOwnAndAreReplacedWhenSet) {
  Placed p;
  p.rect->set_rect({0, 0, 10, 10});
  std::vector<std::string> seen;
  p.rect->set_handlers({[&](DragRect& r, gui::Item& area, const Event& e) {
    if (e.kind == Event::drag) seen.push_back(r.button_type(area) + " " + describe(r.rect()));
  }});
  for (const auto& fn : p.area(A::center).drag_data.fns())
    fn(p.area(A::center), gui::MouseButton::right, {1, 0});
  EXPECT_EQ(seen, std::vector<std::string>{"move (1, 0, 11, 10)"});
  p.rect->set_handlers({});
  for (const auto& fn : p.area(A::corner_tl).drag_data.fns())
    fn(p.area(A::corner_tl), gui::MouseButton::right, {1, 0});
  EXPECT_EQ(seen.size(), 1u);
  // The left button does not drag the rectangle.
  const DataRect before = p.rect->rect();
  for (const auto& fn : p.area(A::center).drag_data.fns())
    fn(p.area(A::center), gui::MouseButton::left, {5, 5});
  EXPECT_EQ(p.rect->rect(), before);

  p.rect->set_no_input(true);
  EXPECT_TRUE(p.rect->no_input());
  EXPECT_TRUE(p.area(A::corner_br).buttons.empty());
  p.rect->set_no_input(false);
  EXPECT_EQ(p.area(A::edge_left).buttons, std::vector<gui::MouseButton>{gui::MouseButton::right});
}

TEST(DragRectTest, ClampingMovesTheRectangleIntoTheViewWithoutResizingIt) {
  const struct {
    double x1, x2, expected_x1, expected_x2;
  } cases[] = {
      {-2, 3, 0, 5},      // partly outside on the left
      {12, 14, 8, 10},    // wholly outside on the right
      {-8, -6, 0, 2},     // wholly outside on the left
      {-5, 15, -10, 10},  // wider than the view: ends on its maximum
      {0, 10, 0, 10},     // touching both edges
  };
  for (const auto& c : cases) {
    Placed p;
    p.rect->set_rect({c.x1, 2, c.x2, 3});
    p.rect->set_clamp_inside(true);
    p.rect->clamp_to_view(*p.plot);
    EXPECT_EQ(p.rect->rect(), (DataRect{c.expected_x1, 2, c.expected_x2, 3}))
        << c.x1 << ".." << c.x2;
    p.rect->clamp_to_view(*p.plot);  // the same place on every frame
    EXPECT_EQ(p.rect->rect().x1, c.expected_x1);
    EXPECT_EQ(p.area(A::corner_tl).p1, pt(c.expected_x1, 2)) << "placed anew";
  }
  Placed tall;
  tall.rect->set_rect({1, -5, 2, 15});
  tall.rect->clamp_to_view(*tall.plot);
  EXPECT_EQ(tall.rect->rect(), (DataRect{1, -10, 2, 10}));
}

TEST(DragRectTest, ClampingReadsTheAxesOfItsPlotElement) {
  Placed p;
  p.plot->axis(plot::AxisSlot::X2).set_range(100, 200);
  auto element = p.plot->add<plot::DrawInPlot>("##x2");
  element->x_axis = plot::AxisSlot::X2;
  auto r = std::make_shared<DragRect>();
  element->attach(r);
  r->set_rect({0, 1, 10, 2});
  r->set_clamp_inside(true);
  r->clamp_to_view(*p.plot);
  EXPECT_EQ(r->rect(), (DataRect{100, 1, 110, 2}));

  auto root = std::make_shared<gui::Group>("viewport");
  auto outside = root->add<DrawingList>()->add<DragRect>();
  EXPECT_NO_THROW(outside->set_clamp_inside(false));  // already off: nothing to find
  try {
    outside->set_clamp_inside(true);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "clamp_inside requires to be in a plot");
  }
  EXPECT_TRUE(outside->clamp_inside());
  DragRect loose;
  EXPECT_THROW(loose.set_clamp_inside(true), std::runtime_error);
}

TEST(MarkupModuleTest, OffersTheMarkupConstants) {
  EXPECT_TRUE(ADVANCED_CALCS_AVAILABLE);
  EXPECT_EQ(LIVE_INTERSECTION_MAX_SERIES, 8u);
}

}  // namespace
}  // namespace trazzo::plotting
