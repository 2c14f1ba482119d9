// Gaps of a live stream: where the rows without a value lie, and the breaks they put into a
// drawn line.

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "data/downsample/gaps.hpp"

namespace trazzo::data::downsample {
namespace {

TEST(StreamGaps, AreTheRowsWithATimeButNoValue) {
  const std::vector<double> x{0, 1, 2, NAN, 4, 5};
  const std::vector<float> y{1, NAN, 3, NAN, NAN, 6};
  const Gaps gaps = find_gaps(x, y);
  ASSERT_TRUE(gaps);
  EXPECT_EQ(*gaps, (std::vector<double>{1, 4})) << "a row without a time is no gap";
  EXPECT_FALSE(find_gaps(x, std::vector<float>{1, 2, 3, 4, 5, 6}));
}

TEST(StreamGaps, BreakTheLineOnceBetweenTheNeighboursTheyLieBetween) {
  // Drawn points at X 0, 10, 20, 30; NaN marks where a break goes.
  const std::vector<double> x{0, 10, 20, 30};
  const std::vector<float> y{1, 2, 3, 4};
  const struct {
    const char* what;
    std::vector<double> gaps;
    std::vector<std::optional<double>> drawn;  // X of each point, none for a break
  } cases[] = {
      {"one gap", {15}, {0, 10, std::nullopt, 20, 30}},
      {"a long outage marked twice", {12, 18}, {0, 10, std::nullopt, 20, 30}},
      {"gaps apart", {5, 25}, {0, std::nullopt, 10, 20, std::nullopt, 30}},
      {"outside the points", {-5, 35}, {0, 10, 20, 30}},
      {"on a drawn point", {20}, {0, 10, 20, 30}},
  };
  const XYPtr points = make_xy(x, y);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const XYPtr drawn = break_at_gaps(points, std::make_shared<const std::vector<double>>(c.gaps));
    ASSERT_EQ(drawn->size(), c.drawn.size());
    for (std::size_t i = 0; i < drawn->size(); ++i) {
      EXPECT_EQ(std::isnan(drawn->y()[i]), !c.drawn[i]) << i;
      if (c.drawn[i]) {
        EXPECT_EQ(drawn->x()[i], *c.drawn[i]) << i;
      }
    }
    for (std::size_t i = 1; i < drawn->size(); ++i)
      EXPECT_LT(drawn->x()[i - 1], drawn->x()[i]) << "X stays ascending";
  }
  EXPECT_EQ(break_at_gaps(points, nullptr), points) << "without gaps the points are kept";
}

}  // namespace
}  // namespace trazzo::data::downsample
