#include "plot/plot_space.hpp"

#include <gtest/gtest.h>

#include "plot/fake_font.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {
namespace {

constexpr Rect kArea{100, 50, 600, 350};

PlotLayout laid_out(double x_max = 10) {
  PlotState p;
  p.axis(AxisSlot::X1).set_range(0, x_max);
  p.axis(AxisSlot::Y1).set_range(0, 3);
  const testing::FakeFont font;
  return layout_plot(p.setup({40, 10, 660, 420}, kArea, false), font);
}

TEST(PlotSpace, PointsMapThroughTheAxisPairWithFallback) {
  const PlotSpace s = plot_space(laid_out(), AxisSlot::X2, AxisSlot::Y2);
  EXPECT_EQ(s.to_px({3, 0}), (Point{250, 350}));
  EXPECT_EQ(s.to_px({5.01, 3}).y, 50);
  EXPECT_NEAR(s.to_data({250, 200}).y, 1.5, 1e-12);
}

TEST(PlotSpace, SignedSizesArePixelsWhenNegativeDataUnitsOtherwise) {
  PlotSpace s = plot_space(laid_out(), AxisSlot::X1, AxisSlot::Y1, 1.0, 1.5);
  ASSERT_EQ(s.size_mul, 50);
  EXPECT_EQ(s.radius_px(-3), 4.5);
  EXPECT_EQ(s.radius_px(3), 150);
  EXPECT_EQ(s.radius_px(0), 0);
  EXPECT_EQ(s.thickness_px(2), 100);
  s.line_weight = 1.5;
  EXPECT_EQ(s.thickness_px(-2), 3);
  EXPECT_EQ(s.thickness_px(0), 0);
  PlotLayout flat = laid_out();
  flat.axes[0]->mapping.max = flat.axes[0]->mapping.min;
  EXPECT_EQ(plot_space(flat, AxisSlot::X1, AxisSlot::Y1).size_mul, 1.0);
}

TEST(InvisibleButtons, ShortSidesWidenToTheMinimumAboutTheirMiddle) {
  const PlotSpace s = plot_space(laid_out(), AxisSlot::X1, AxisSlot::Y1);
  EXPECT_EQ(button_rect(s, {2, 1}, {2, 1}, 10), (Rect{195, 245, 205, 255}))
      << "a point becomes a square";
  EXPECT_EQ(button_rect(s, {4, 1}, {2, 1}, 10), (Rect{200, 245, 300, 255}))
      << "a strip along the segment";
  EXPECT_EQ(button_rect(s, {2, 2}, {4, 1}, 10), (Rect{200, 150, 300, 250}));
}

TEST(InvisibleButtons, FrontMostButtonTakesTheMouseAndDragsReportDataUnits) {
  const std::vector<Rect> buttons{{0, 0, 100, 100}, {90, 0, 110, 100}, {95, 45, 105, 55}};
  EXPECT_EQ(button_under(buttons, {100, 50}), 2u);
  EXPECT_EQ(button_under(buttons, {92, 10}), 1u);
  EXPECT_EQ(button_under(buttons, {10, 10}), 0u);
  EXPECT_FALSE(button_under(buttons, {200, 10}).has_value());
  const PlotSpace s = plot_space(laid_out(), AxisSlot::X1, AxisSlot::Y1);
  const Point d = drag_delta(s, {200, 200}, {300, 100});
  EXPECT_NEAR(d.x, 2, 1e-12);
  EXPECT_NEAR(d.y, 1, 1e-12);
}

TEST(HoverRegions, PlotAreaThenTheBandOfEachAxis) {
  const PlotLayout l = laid_out();
  EXPECT_TRUE(region_at(l, {300, 200}).plot_area);
  const PlotRegion below = region_at(l, {300, 360});
  EXPECT_FALSE(below.plot_area);
  EXPECT_EQ(below.axis, AxisSlot::X1);
  EXPECT_EQ(region_at(l, {90, 200}).axis, AxisSlot::Y1);
  EXPECT_FALSE(region_at(l, {5, 5}).axis.has_value());
  EXPECT_EQ(l.axes[0]->region(kArea).y1, 350 + l.axes[0]->extent);
}

}  // namespace
}  // namespace trazzo::plot
