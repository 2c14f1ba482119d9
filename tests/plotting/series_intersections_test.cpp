// Where vertical and horizontal line annotations meet a series: lines, steps, gaps and data
// stored in descending x.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "plotting/series_intersections.hpp"

namespace trazzo::plotting {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

IntersectionSeries full(std::vector<double> x, std::vector<float> y) {
  return IntersectionSeries::of(data::downsample::make_xy(x, y));
}

IntersectionSource drawn(std::vector<double> x, std::vector<double> y, bool stairs = false,
                         bool pre_step = false) {
  IntersectionSource s;
  s.stairs = stairs;
  s.pre_step = pre_step;
  s.drawn =
      std::make_shared<const plot::SeriesData>(plot::SeriesData{std::move(x), std::move(y), {}});
  return s;
}

TEST(SeriesIntersectionsTest, HoldModeFollowsStairsFlagAndDataOrder) {
  EXPECT_EQ(hold_mode(drawn({0, 1, 2}, {0, 1, 2})), HoldMode::None);
  EXPECT_EQ(hold_mode(drawn({0, 1, 2}, {0, 1, 2}, true, false)), HoldMode::Post);
  EXPECT_EQ(hold_mode(drawn({0, 1, 2}, {0, 1, 2}, true, true)), HoldMode::Pre);
  EXPECT_EQ(hold_mode(drawn({2, 1, 0}, {0, 1, 2}, true, false)), HoldMode::Pre);
  EXPECT_EQ(hold_mode(drawn({2, 1, 0}, {0, 1, 2}, true, true)), HoldMode::Post);
  EXPECT_EQ(hold_mode(drawn({5}, {1}, true, false)),
            HoldMode::Post);  // one sample is never inverted
  // The full-resolution data decides the order when there is some.
  IntersectionSource s = drawn({0, 1}, {0, 1}, true, false);
  s.normal_series =
      data::downsample::make_xy(std::vector<double>{3, 2, 1}, std::vector<float>{0, 0, 0});
  EXPECT_EQ(hold_mode(s), HoldMode::Pre);
}

TEST(SeriesIntersectionsTest, SeriesPrefersFullResolutionAndCutsDrawnDataToEqualLength) {
  IntersectionSource s = drawn({0, 1, 2, 3, 4}, {0, 1, 2, 3});
  IntersectionSeries cut = get_intersection_series(s);
  EXPECT_EQ(cut.size(), 4u);
  s.normal_series =
      data::downsample::make_xy(std::vector<double>{10, 11}, std::vector<float>{7, 8});
  IntersectionSeries full_res = get_intersection_series(s);
  ASSERT_EQ(full_res.size(), 2u);
  EXPECT_EQ(full_res.x(1), 11.0);
  EXPECT_TRUE(get_intersection_series(IntersectionSource{}).empty());
}

TEST(SeriesIntersectionsTest, DescendingDataIsReadAscending) {
  IntersectionSeries s = full({2, 1, 0}, {20, 10, 0});
  EXPECT_TRUE(s.reversed());
  EXPECT_EQ(s.x(0), 0.0);
  EXPECT_EQ(s.y(0), 0.0);
  EXPECT_EQ(s.x(2), 2.0);
  EXPECT_EQ(interpolate_y_at_x(s, 0.5), 5.0);
  EXPECT_EQ(find_x_crossings(s, 15, -inf, inf), (std::vector<double>{1.5}));
  EXPECT_FALSE(full({5}, {1}).reversed());
}

TEST(SeriesIntersectionsTest, InterpolatesLinearAndHeldValues) {
  const IntersectionSeries s = full({0, 1, 2}, {0, 10, 20});
  const struct {
    double x;
    HoldMode hold;
    std::optional<double> y;
  } cases[] = {
      {0.5, HoldMode::None, 5.0},  {0.0, HoldMode::None, 0.0},  {1.0, HoldMode::None, 10.0},
      {2.0, HoldMode::None, 20.0}, {-0.1, HoldMode::None, {}},  {2.1, HoldMode::None, {}},
      {1.5, HoldMode::Post, 10.0}, {1.0, HoldMode::Post, 10.0}, {1.5, HoldMode::Pre, 20.0},
      {1.0, HoldMode::Pre, 10.0},  {nan, HoldMode::None, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(interpolate_y_at_x(s, c.x, c.hold), c.y) << c.x << " " << int(c.hold);
  EXPECT_FALSE(interpolate_y_at_x(full({}, {}), 0.0));
}

TEST(SeriesIntersectionsTest, NanSampleAndNearlyEqualNeighbours) {
  const IntersectionSeries gap = full({0, 1, 2}, {0, std::nanf(""), 20});
  EXPECT_FALSE(interpolate_y_at_x(gap, 0.5));
  EXPECT_FALSE(interpolate_y_at_x(gap, 1.0, HoldMode::Post));
  EXPECT_EQ(interpolate_y_at_x(gap, 2.0, HoldMode::Post), 20.0);
  const IntersectionSeries close = full({0, 1, 1 + 1e-13}, {0, 10, 99});
  EXPECT_EQ(interpolate_y_at_x(close, 1 + 5e-14), 10.0);
}

TEST(SeriesIntersectionsTest, LinearCrossingsReportPeaksAndPlateaus) {
  EXPECT_TRUE(find_x_crossings(full({0}, {0}), 0, -inf, inf).empty());
  EXPECT_EQ(find_x_crossings(full({0, 1, 2}, {0, 2, 0}), 1, -inf, inf),
            (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(find_x_crossings(full({0, 1, 2}, {0, 2, 0}), 2, -inf, inf),
            (std::vector<double>{1.0, 1.0}));
  const IntersectionSeries plateau = full({0, 1, 2, 3}, {0, 1, 1, 0});
  EXPECT_EQ(find_x_crossings(plateau, 1, -inf, inf), (std::vector<double>{1.0, 2.0, 1.5}));
  EXPECT_EQ(find_x_crossings(plateau, 1, 1.0, 1.5), (std::vector<double>{1.0, 1.5}));
}

TEST(SeriesIntersectionsTest, StaircaseCrossesOnItsJumps) {
  const IntersectionSeries s = full({0, 1, 2}, {0, 1, 0});
  EXPECT_EQ(find_x_crossings(s, 0.5, -inf, inf, HoldMode::Post), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(find_x_crossings(s, 0.5, -inf, inf, HoldMode::Pre), (std::vector<double>{0.0, 1.0}));
  EXPECT_EQ(find_x_crossings(s, 1, -inf, inf, HoldMode::Post), (std::vector<double>{1.5}));
  EXPECT_EQ(find_x_crossings(s, 1, -inf, inf, HoldMode::Pre), (std::vector<double>{0.5}));
}

TEST(SeriesIntersectionsTest, GapsAndNonFiniteCrossingsContributeNothing) {
  const IntersectionSeries gap = full({0, 1, 2, 3}, {0, std::nanf(""), 0, 2});
  EXPECT_EQ(find_x_crossings(gap, 1, -inf, inf), (std::vector<double>{2.5}));
  EXPECT_EQ(find_x_crossings(gap, 1, -inf, inf, HoldMode::Post), (std::vector<double>{3.0}));
  const IntersectionSeries far = full({0, inf}, {0, 2});
  EXPECT_TRUE(find_x_crossings(far, 1, -inf, inf).empty());
}

}  // namespace
}  // namespace trazzo::plotting
