#include "plot/axis_state.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace trazzo::plot {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr Rect kArea{100, 50, 500, 350};

TEST(AxisScaleMapping, ValuesMapOntoThePixelSpan) {
  const AxisMapping log{1, 100, AxisScale::Log10, 0, 200};
  EXPECT_DOUBLE_EQ(log.to_px(10), 100);
  const AxisMapping symlog{-5, 5, AxisScale::SymLog, 0, 200};
  EXPECT_DOUBLE_EQ(symlog.to_px(0), 100);
  EXPECT_DOUBLE_EQ(symlog.to_px(-3) + symlog.to_px(3), 200) << "odd transform";
  const AxisMapping y = make_axis_mapping(0, 10, AxisScale::Linear, true, false, kArea);
  EXPECT_EQ(y.to_px(0), 350);
  EXPECT_EQ(y.to_px(10), 50);
  EXPECT_EQ(make_axis_mapping(0, 10, AxisScale::Linear, true, true, kArea).to_px(0), 50);
  const AxisMapping x = make_axis_mapping(0, 1, AxisScale::Linear, false, true, kArea);
  EXPECT_EQ(x.pix_min, 500);
  EXPECT_EQ(x.pix_max, 100);
}

TEST(AxisScaleMapping, DegenerateRangesMapToTheStartAndLogClampsNonPositive) {
  const AxisMapping flat{3, 3, AxisScale::Linear, 10, 20};
  EXPECT_EQ(flat.to_px(kNaN), 10);
  EXPECT_EQ(flat.to_px(100), 10);
  const AxisMapping nonpositive{-2, 0, AxisScale::Log10, 10, 20};
  EXPECT_EQ(nonpositive.to_px(5), 10);
  const AxisMapping half{0, 100, AxisScale::Log10, 0, 100};
  EXPECT_DOUBLE_EQ(scale_forward(AxisScale::Log10, 0), -307.6526555685888);
  EXPECT_EQ(half.to_px(-1), 0);
  EXPECT_TRUE(half.contains(0));
  EXPECT_TRUE(half.contains(100));
  EXPECT_FALSE(half.contains(100.0000001));
  EXPECT_FALSE(half.contains(kNaN));
}

TEST(AxisScaleMapping, FromPixelsInvertsEveryScale) {
  for (AxisScale s : {AxisScale::Linear, AxisScale::Time, AxisScale::Log10, AxisScale::SymLog}) {
    const AxisMapping m{0.5, 2000, s, 500, 100};
    for (double v : {0.5, 1.0, 37.0, 2000.0})
      EXPECT_NEAR(m.from_px(m.to_px(v)), v, 1e-9 * v) << static_cast<int>(s);
  }
  std::vector<double> in{0, 0.5, 1}, out(3);
  make_axis_mapping(0, 1, AxisScale::Linear, false, false, kArea).to_px(in, out);
  EXPECT_EQ(out, (std::vector<double>{100, 300, 500}));
}

TEST(AxisStateRange, CodeSetsRangeThroughConstraintsButNotLocks) {
  AxisState a;
  a.lock_min = a.lock_max = true;
  a.set_range(5, 2);
  EXPECT_EQ(a.min(), 2);
  EXPECT_EQ(a.max(), 5);
  a.constraint_min = 3;
  a.constraint_max = 4;
  a.constrain();
  EXPECT_EQ(a.min(), 3);
  EXPECT_EQ(a.max(), 4);
  a.constraint_min = -kInf;
  a.constraint_max = kInf;
  a.set_range(1, 1);
  EXPECT_GT(a.max(), a.min()) << "an empty range is widened to the next double";
  a.set_range(kNaN, 1);
  EXPECT_EQ(a.min(), 1) << "NaN is ignored";
  a.set_range(-kInf, kInf);
  EXPECT_TRUE(std::isfinite(a.min()) && std::isfinite(a.max()));
}

TEST(AxisStateInput, PanMovesTheRangeByPixels) {
  struct Case {
    bool vertical;
    bool invert;
    double delta_px;
    double min, max;
  };
  // 0..1 over 400 px wide, 300 px high.
  const Case cases[] = {
      {false, false, 100, -0.25, 0.75},  // drag right: earlier values come into view
      {false, true, 100, 0.25, 1.25},
      {true, false, 30, 0.1, 1.1},  // drag down: higher values come into view
  };
  for (const auto& c : cases) {
    AxisState a(0, 1);
    a.invert = c.invert;
    EXPECT_TRUE(a.pan(a.mapping(c.vertical, kArea), c.delta_px));
    EXPECT_NEAR(a.min(), c.min, 1e-12);
    EXPECT_NEAR(a.max(), c.max, 1e-12);
  }
  AxisState locked(0, 1);
  locked.lock_max = true;
  EXPECT_FALSE(locked.pan(locked.mapping(false, kArea), 100));
  EXPECT_EQ(locked.min(), 0);
}

TEST(AxisStateInput, WheelZoomKeepsThePointUnderTheMouse) {
  AxisState a(0, 1);
  const AxisMapping m = a.mapping(false, kArea);
  ASSERT_TRUE(a.wheel_zoom(m, 100, 500, 200, false, 0.1));
  EXPECT_NEAR(a.min(), -0.025, 1e-12);
  EXPECT_NEAR(a.max(), 1.075, 1e-12);
  EXPECT_NEAR(a.mapping(false, kArea).to_px(0.25), 200, 1e-9);
  // A forward step undoes it.
  ASSERT_TRUE(a.wheel_zoom(a.mapping(false, kArea), 100, 500, 200, true, 0.1));
  EXPECT_NEAR(a.min(), 0, 1e-12);
  EXPECT_NEAR(a.max(), 1, 1e-12);
  EXPECT_FALSE(a.wheel_zoom(a.mapping(false, kArea), 100, 500, 200, true, 0.0))
      << "rate 0 disables";
  a.lock_min = true;
  const double held = a.min();
  a.wheel_zoom(a.mapping(false, kArea), 100, 500, 200, false, 0.1);
  EXPECT_EQ(a.min(), held) << "locked end holds";
  EXPECT_GT(a.max(), 1);
}

TEST(AxisStateInput, FitTakesTheDataExtentAroundLocks) {
  const std::vector<double> xs{0, 1, 2, 3, 4};
  const std::vector<double> ys{5, kNaN, -2, 7, 100};
  AxisState y;
  EXPECT_TRUE(y.fit(extent_of(ys, AxisScale::Linear)));
  EXPECT_EQ(y.min(), -2);
  EXPECT_EQ(y.max(), 100);
  EXPECT_TRUE(y.fit(extent_of(ys, AxisScale::Linear, xs, 0, 3)));
  EXPECT_EQ(y.max(), 7) << "restricted to the visible X range";
  EXPECT_EQ(extent_of(ys, AxisScale::Log10).min, 5) << "log axes fit positive values";
  y.lock_min = true;
  y.fit(extent_of(std::vector<double>{50, 60}, AxisScale::Linear));
  EXPECT_EQ(y.min(), -2);
  EXPECT_EQ(y.max(), 60);
  AxisState single;
  single.fit(extent_of(std::vector<double>{3}, AxisScale::Linear));
  EXPECT_EQ(single.min(), 2.5);
  EXPECT_EQ(single.max(), 3.5);
  EXPECT_FALSE(single.fit(DataExtent{})) << "no data leaves the range";
  EXPECT_DOUBLE_EQ(single.units_per_pixel(400), 1.0 / 400);
  EXPECT_EQ(single.units_per_pixel(0), 0);
}

}  // namespace
}  // namespace trazzo::plot
