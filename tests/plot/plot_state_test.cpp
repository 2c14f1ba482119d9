#include "plot/plot_state.hpp"

#include <gtest/gtest.h>

#include "plot/fake_font.hpp"

namespace trazzo::plot {
namespace {

constexpr Rect kArea{100, 50, 500, 350};

PlotState two_y_axes() {
  PlotState p;
  p.axis(AxisSlot::X1).set_range(0, 1);
  p.axis(AxisSlot::Y1).set_range(0, 1);
  p.axis(AxisSlot::Y2).enabled = true;
  p.axis(AxisSlot::Y2).set_range(0, 10);
  return p;
}

TEST(PlotInput, DragOverThePlotAreaPansEveryAxisDragOverAnAxisOnlyThatOne) {
  PlotState p = two_y_axes();
  const ChangedAxes all = p.pan(kArea, {true, std::nullopt}, {100, 30});
  EXPECT_EQ(all, ChangedAxes("011001"));  // X1, Y1, Y2
  EXPECT_DOUBLE_EQ(p.axis(AxisSlot::X1).min(), -0.25);
  EXPECT_DOUBLE_EQ(p.axis(AxisSlot::Y1).min(), 0.1);
  EXPECT_DOUBLE_EQ(p.axis(AxisSlot::Y2).min(), 1.0);
  const ChangedAxes one = p.pan(kArea, {false, AxisSlot::Y2}, {0, 30});
  EXPECT_EQ(one, ChangedAxes("010000"));
  EXPECT_DOUBLE_EQ(p.axis(AxisSlot::Y1).min(), 0.1);
  EXPECT_EQ(p.pan(kArea, {}, {5, 5}), ChangedAxes()) << "outside the plot nothing moves";
}

TEST(PlotInput, LocksRateAndNoInputsHoldTheRange) {
  PlotState p = two_y_axes();
  p.axis(AxisSlot::Y1).lock_min = true;
  const ChangedAxes changed = p.pan(kArea, {true, std::nullopt}, {0, 30});
  EXPECT_FALSE(changed.test(static_cast<std::size_t>(AxisSlot::Y1)));
  EXPECT_TRUE(changed.test(static_cast<std::size_t>(AxisSlot::Y2)));
  p.zoom_rate = 0;
  EXPECT_EQ(p.wheel(kArea, {true, std::nullopt}, {300, 200}, true), ChangedAxes());
  p.zoom_rate = 0.1;
  EXPECT_TRUE(p.wheel(kArea, {true, std::nullopt}, {300, 200}, true).test(0));
  p.no_inputs = true;
  EXPECT_EQ(p.pan(kArea, {true, std::nullopt}, {10, 10}), ChangedAxes());
}

TEST(PlotInput, FitUsesEachAxisExtent) {
  PlotState p = two_y_axes();
  std::array<DataExtent, kAxisSlots> extents;
  extents[0] = {5, 6};
  extents[3] = {-1, 1};
  extents[4] = {100, 200};
  EXPECT_EQ(p.fit({true, std::nullopt}, extents), ChangedAxes("011001"));
  EXPECT_EQ(p.axis(AxisSlot::Y2).max(), 200);
  EXPECT_EQ(p.fit({true, std::nullopt}, extents), ChangedAxes()) << "a second fit changes nothing";
}

TEST(AxesEvents, ViewReportsUnitsPerPixelAndResizesAreSeen) {
  PlotState p = two_y_axes();
  EXPECT_EQ(axis_view(p.axis(AxisSlot::Y2), true, kArea), (AxisView{0, 10, 10.0 / 300}));
  PlotAreaWatcher w;
  EXPECT_TRUE(w.resized(kArea)) << "first view";
  EXPECT_FALSE(w.resized({0, 0, 400, 300})) << "moved, same size";
  EXPECT_TRUE(w.resized({0, 0, 401, 300}));
}

TEST(PlotSetupFromState, LaysOutWithTheAxesAndSettingsOfTheState) {
  PlotState p = two_y_axes();
  p.label = "Voltage##cell";
  p.use_iso8601 = true;
  p.axis(AxisSlot::X1).scale = AxisScale::Time;
  p.axis(AxisSlot::X1).set_range(1700000000, 1700003600);
  p.axis(AxisSlot::Y2).opposite = true;
  p.axis(AxisSlot::Y2).tags = {{5, "tag", {255, 0, 0, 255}, true}};
  p.axis(AxisSlot::Y1).custom_ticks = {{"mid"}, {0.5}, false};
  const testing::FakeFont font;
  const PlotSetup setup = p.setup({40, 10, 560, 420}, kArea, false);
  const PlotLayout l = layout_plot(setup, font);
  ASSERT_TRUE(l.axes[4].has_value());
  EXPECT_EQ(l.axes[4]->datum, 500);
  EXPECT_EQ(l.axes[0]->ticks.levels, 2);
  EXPECT_FALSE(l.axes[1].has_value());
  ASSERT_EQ(l.axes[3]->ticks.ticks.size(), 1u);
  EXPECT_EQ(l.axes[3]->ticks.ticks[0].label, "mid");
  EXPECT_EQ(l.axes[4]->tags.size(), 1u);
  PlotDecorations d = draw_decorations(setup, l, {}, font);
  bool has_title = false;
  for (const auto& prim : d.over_items.items()) {
    if (const auto* t = std::get_if<TextPrim>(&prim)) has_title |= t->text == "Voltage";
  }
  EXPECT_TRUE(has_title);
}

}  // namespace
}  // namespace trazzo::plot
