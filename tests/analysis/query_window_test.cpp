#include "analysis/query_window.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace trazzo::analysis {
namespace {

using ::testing::ElementsAreArray;
using Values = std::vector<double>;

SeriesPointsPtr series(Values x, Values y) {
  return std::make_shared<const SeriesPoints>(SeriesPoints{std::move(x), std::move(y)});
}

struct Bounds {
  double x_min, x_max, y_min, y_max;
};

struct Case {
  const char* name;
  Values x, y;
  Bounds b;
  Values want_x, want_y;  // empty: no points
};

TEST(QueryWindow, PointsInsideTheRectangle) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases{
      {"sorted, every y inside", {0, 1, 2, 3}, {0, 10, 20, 30}, {1, 2, 0, 100}, {1, 2}, {10, 20}},
      {"sorted, y filter", {0, 1, 2, 3}, {0, 10, 20, 30}, {1, 2, 15, 100}, {2}, {20}},
      {"edges belong to the rectangle",
       {0, 1, 2, 3},
       {0, 10, 20, 30},
       {1, 3, 0, 20},
       {1, 2},
       {10, 20}},
      {"repeated x at the window edges",
       {1, 1, 2, 2, 3},
       {1, 2, 3, 4, 5},
       {1, 2, 0, 10},
       {1, 1, 2, 2},
       {1, 2, 3, 4}},
      {"x bounds reversed", {0, 1, 2}, {0, 1, 2}, {2, 1, 0, 10}, {}, {}},
      {"y bounds reversed", {0, 1, 2}, {0, 1, 2}, {0, 2, 10, 0}, {}, {}},
      {"y range above the series", {0, 1, 2}, {0, 1, 2}, {0, 2, 5, 10}, {}, {}},
      {"all y NaN", {0, 1, 2}, {NAN, NAN, NAN}, {0, 2, -10, 10}, {}, {}},
      {"an infinite y is left out", {0, 1, 2}, {1, inf, 2}, {0, 2, 0, 10}, {0, 2}, {1, 2}},
      {"decreasing x keeps stored order",
       {3, 2, 1},
       {30, 20, 10},
       {1, 2, 0, 100},
       {2, 1},
       {20, 10}},
      {"a NaN x is never inside",
       {0, NAN, 2, 1},
       {1, 2, 3, 4},
       {0, 2, 0, 10},
       {0, 2, 1},
       {1, 3, 4}},
      {"one point whose x is NaN", {NAN}, {1}, {-10, 10, -10, 10}, {}, {}},
      {"one point inside", {5}, {1}, {4, 6, 0, 2}, {5}, {1}},
      {"one point outside", {5}, {1}, {6, 7, 0, 2}, {}, {}},
      {"ragged data", {0, 1, 2, 3, 4}, {0, 1, 2, 3}, {0, 4, 0, 4}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QueryIndexSlot slot;
    const auto points =
        query_window(slot, series(c.x, c.y), c.b.x_min, c.b.x_max, c.b.y_min, c.b.y_max);
    if (c.want_x.empty()) {
      EXPECT_FALSE(points.has_value());
      continue;
    }
    ASSERT_TRUE(points.has_value());
    EXPECT_THAT(Values(points->x.begin(), points->x.end()), ElementsAreArray(c.want_x));
    EXPECT_THAT(Values(points->y.begin(), points->y.end()), ElementsAreArray(c.want_y));
  }
}

TEST(QueryWindow, IndexIsBuiltOncePerPairAndSortedWindowsShareTheSeriesData) {
  QueryIndexSlot slot;
  EXPECT_FALSE(query_window(slot, nullptr, 0, 1, 0, 1).has_value());
  EXPECT_FALSE(slot.has_value());
  EXPECT_FALSE(query_window(slot, series({0, 1, 2}, {0, 1}), 0, 1, 0, 1).has_value());
  EXPECT_FALSE(slot.has_value());  // ragged data store no index

  auto first = series({0, 1, 2, 3}, {0, 10, 20, 30});
  const auto points = query_window(slot, first, 1, 2, 0, 100);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(slot->source, first);
  EXPECT_TRUE(slot->x_sorted);
  EXPECT_EQ(points->x.data(), first->x.data() + 1);  // no copy on the shortcut

  const SeriesQueryIndex* index = &*slot;
  EXPECT_EQ(index_for(slot, first), index);
  auto replaced = series({0, 1, 2, 3}, {5, 6, 7, 8});
  query_window(slot, replaced, 0, 3, 0, 100);
  EXPECT_EQ(slot->source, replaced);
  EXPECT_EQ(slot->y_bounds, std::pair(5.0, 8.0));

  first.reset();
  replaced.reset();
  EXPECT_EQ(points->y[0], 10.0);  // the window keeps its data alive
}

TEST(QueryWindow, FiniteBounds) {
  EXPECT_FALSE(finite_bounds(Values{}).has_value());
  EXPECT_FALSE(finite_bounds(Values{NAN, NAN}).has_value());
  EXPECT_FALSE(finite_bounds(Values{1, -INFINITY}).has_value());
  EXPECT_EQ(finite_bounds(Values{3, NAN, -1, 2}), std::pair(-1.0, 3.0));
}

}  // namespace
}  // namespace trazzo::analysis
