#include "plot/plot_area.hpp"

#include <gtest/gtest.h>

#include "fake_font.hpp"
#include "plot/plot_state.hpp"

namespace trazzo::plot {
namespace {

// The outermost axis of each side ends on the canvas edge, whatever the first guess was.
TEST(PlotAreaLayout, AxesFillTheRoomBetweenPlotAreaAndCanvas) {
  const testing::FakeFont font;
  PlotState state;
  state.axis(AxisSlot::Y2).enabled = true;
  state.axis(AxisSlot::Y2).opposite = true;
  state.axis(AxisSlot::Y2).set_range(0, 12345);
  state.axis(AxisSlot::X1).label = "time";
  const Rect frame{0, 0, 600, 400};
  for (const Rect& guess : {frame, Rect{100, 100, 120, 120}}) {
    const PlotLayout layout = layout_in_frame(state.setup(frame, guess, false), font);
    const Rect& area = layout.plot_area;
    const auto& x1 = *layout.axes[static_cast<int>(AxisSlot::X1)];
    const auto& y1 = *layout.axes[static_cast<int>(AxisSlot::Y1)];
    const auto& y2 = *layout.axes[static_cast<int>(AxisSlot::Y2)];
    EXPECT_DOUBLE_EQ(x1.datum + x1.extent, layout.canvas.y1);
    EXPECT_DOUBLE_EQ(y1.datum - y1.extent, layout.canvas.x0);
    EXPECT_DOUBLE_EQ(y2.datum + y2.extent, layout.canvas.x1);
    EXPECT_DOUBLE_EQ(area.y0, layout.canvas.y0) << "no title";
    EXPECT_GT(y2.extent, y1.extent) << "wider tick labels take more room";
  }
}

TEST(PlotAreaLayout, TitleTakesItsLinesAndALabelPadding) {
  const testing::FakeFont font(8.0, 16.0);
  PlotState state;
  state.label = "Two\nlines";
  const PlotLayout layout =
      layout_in_frame(state.setup({0, 0, 600, 400}, {0, 0, 600, 400}, false), font);
  EXPECT_DOUBLE_EQ(layout.plot_area.y0, layout.canvas.y0 + 2 * 16.0 + 5.0);
  state.no_title = true;
  const PlotLayout untitled =
      layout_in_frame(state.setup({0, 0, 600, 400}, {0, 0, 600, 400}, false), font);
  EXPECT_DOUBLE_EQ(untitled.plot_area.y0, untitled.canvas.y0);
}

TEST(PlotAreaLayout, TinyFramesLeaveAnEmptyAreaInsteadOfAnInvertedOne) {
  const testing::FakeFont font;
  PlotState state;
  const PlotLayout layout =
      layout_in_frame(state.setup({0, 0, 20, 15}, {0, 0, 20, 15}, false), font);
  EXPECT_GE(layout.plot_area.width(), 0.0);
  EXPECT_GE(layout.plot_area.height(), 0.0);
}

}  // namespace
}  // namespace trazzo::plot
