#include "plot/plot_state.hpp"

#include <cmath>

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

TEST(PlotInput, FitPaddingWidensEachDirectionByItsShareOfTheExtent) {
  struct Case {
    AxisScale scale;
    DataExtent extent;
    Point padding;
    double want_lo, want_hi;  // of Y1
  };
  const Case cases[] = {
      {AxisScale::Linear, {0, 10}, {0, 0.1}, -0.5, 10.5},
      {AxisScale::Linear, {-4, -2}, {0, 0.5}, -4.5, -1.5},
      {AxisScale::Linear, {3, 3}, {0, 0.1}, 2.5, 3.5},  // a single value: unit-wide, no padding
      {AxisScale::Log10, {1, 100}, {0, 0.1}, std::pow(10.0, -0.1), std::pow(10.0, 2.1)},
  };
  for (const Case& c : cases) {
    PlotState p = two_y_axes();
    p.axis(AxisSlot::Y1).scale = c.scale;
    std::array<DataExtent, kAxisSlots> extents;
    extents[0] = {5, 6};
    extents[3] = c.extent;
    p.fit({true, std::nullopt}, extents, c.padding);
    EXPECT_DOUBLE_EQ(p.axis(AxisSlot::X1).min(), 5) << "X takes no padding";
    EXPECT_DOUBLE_EQ(p.axis(AxisSlot::X1).max(), 6);
    EXPECT_NEAR(p.axis(AxisSlot::Y1).min(), c.want_lo, 1e-12) << c.extent.min;
    EXPECT_NEAR(p.axis(AxisSlot::Y1).max(), c.want_hi, 1e-12) << c.extent.max;
  }
}

TEST(MouseReadout, GivesEachEnabledAxisRoundedToWhatOnePixelResolves) {
  struct Case {
    const char* name;
    double x_lo, x_hi;
    bool time;
    bool y2;
    Point mouse;
    std::string want;
  };
  // kArea is 400 px wide and 300 px high.
  const Case cases[] = {
      {"middle", 0, 400, false, false, {300, 200}, "200, 0.5"},
      {"fine range", 0, 0.004, false, false, {101, 349}, "1e-05, 0.0033"},
      {"second Y axis", 0, 400, false, true, {300, 50}, "200, 1, 10"},
      {"time over seconds", 1710495000, 1710495040, true, false, {300, 200}, "09:30:20.000, 0.5"},
      {"time over days",
       1710460800,
       1710460800 + 40 * 86400,
       true,
       false,
       {300, 200},
       "--04-04 00:00, 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlotState p;
    p.use_iso8601 = true;
    p.use_24hour_clock = true;
    p.axis(AxisSlot::X1).set_range(c.x_lo, c.x_hi);
    if (c.time) p.axis(AxisSlot::X1).scale = AxisScale::Time;
    p.axis(AxisSlot::Y1).set_range(0, 1);
    if (c.y2) {
      p.axis(AxisSlot::Y2).enabled = true;
      p.axis(AxisSlot::Y2).set_range(0, 10);
    }
    EXPECT_EQ(mouse_position_text(p, kArea, c.mouse), c.want);
  }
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
