#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "data/downsample/level_selection.hpp"
#include "data/downsample/view_filter.hpp"

namespace trazzo::data::downsample {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr float nanf = std::numeric_limits<float>::quiet_NaN();

XYPtr line(double first, double step, std::size_t count) {
  std::vector<double> x(count);
  std::vector<float> y(count);
  for (std::size_t i = 0; i < count; ++i) {
    x[i] = first + step * static_cast<double>(i);
    y[i] = static_cast<float>(i);
  }
  return make_xy(x, y);
}

XYPtr points(std::vector<double> x, std::vector<float> y) { return make_xy(x, y); }

std::vector<double> xs(const XYPtr& xy) { return {xy->x().begin(), xy->x().end()}; }
std::vector<float> ys(const XYPtr& xy) { return {xy->y().begin(), xy->y().end()}; }

// Level 1 is the candidate over a level 0 of no matter: the answer is 1 exactly when the
// candidate qualifies (0 is also what a search without a qualifying level gives).
bool level_one_qualifies(const XYPtr& candidate, double x_min, double x_max, std::size_t target) {
  const std::vector<XYPtr> levels{line(0, 1, 2), candidate};
  return select_pyramid_level_simple(levels, x_min, x_max, target) == 1 &&
         select_pyramid_level(levels, x_min, x_max, target) == 1;
}

TEST(LevelSelection, NeedsTargetPointsPerViewWidthWhereTheLevelHasData) {
  struct Case {
    const char* what;
    XYPtr level;
    bool qualifies;
  };
  // View [100, 200] widened to [75, 225], target 1000.
  const Case cases[] = {
      {"data over the whole widened view needs 1500: 1201 fail", line(0, 0.125, 8001), false},
      {"data over the whole widened view needs 1500: 2401 pass", line(0, 0.0625, 16001), true},
      {"data from 150 needs 1000: 601 fail", line(150, 0.125, 6801), false},
      {"data from 150 needs 1000: 1201 pass", line(150, 0.0625, 13601), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(level_one_qualifies(c.level, 100, 200, 1000), c.qualifies);
  }
}

TEST(LevelSelection, CountsPointsOnTheWidenedEdgesAndEqualityQualifies) {
  // View [0, 100] widened to [-25, 125], data beyond both ends: target 10 needs 15 points.
  auto with_inside = [](std::vector<double> inside) {
    std::vector<double> x{-1000};
    x.insert(x.end(), inside.begin(), inside.end());
    x.push_back(1000);
    return points(x, std::vector<float>(x.size(), 1.0f));
  };
  std::vector<double> inside{-25, 125};
  for (int i = 1; i <= 12; ++i) inside.push_back(i);
  std::sort(inside.begin(), inside.end());
  EXPECT_FALSE(level_one_qualifies(with_inside(inside), 0, 100, 10)) << "14 points";
  inside.insert(inside.begin() + 1, 0.5);
  EXPECT_TRUE(level_one_qualifies(with_inside(inside), 0, 100, 10))
      << "15 points, both edges among them";
}

TEST(LevelSelection, PicksTheCoarsestQualifyingLevel) {
  const std::vector<XYPtr> levels{line(0, 0.01, 100001), line(0, 0.1, 10001), line(0, 1, 1001)};
  EXPECT_EQ(select_pyramid_level(levels, 0, 1000, 500), 2u);
  EXPECT_EQ(select_pyramid_level(levels, 0, 100, 500), 1u);
  EXPECT_EQ(select_pyramid_level(levels, 0, 10, 500), 0u);
  EXPECT_EQ(select_pyramid_level(levels, 0, 10, 0), 2u)
      << "target 0: every level with points qualifies";
}

TEST(LevelSelection, DegenerateViewsAndPyramidsGiveTheFinestLevel) {
  const std::vector<XYPtr> levels{line(0, 0.01, 100001), line(0, 1, 1001)};
  LevelCache cache;
  EXPECT_EQ(select_pyramid_level({}, 0, 10, 100, 0.25, true, &cache), 0u);
  EXPECT_EQ(select_pyramid_level(levels, 5000, 6000, 100, 0.25, true, &cache), 0u)
      << "view outside the data";
  EXPECT_EQ(select_pyramid_level(levels, 20, 10, 100, 0.25, true, &cache), 0u) << "reversed view";
  EXPECT_EQ(cache.size(), 0u) << "a fallback to 0 is not remembered";
  EXPECT_EQ(select_pyramid_level(levels, nan, 10, 100), 0u);
  EXPECT_EQ(select_pyramid_level_simple(levels, nan, 10, 100), 0u);
  EXPECT_THROW(select_pyramid_level(levels, nan, 10, 100, 0.25, true, &cache),
               std::invalid_argument);
  const std::vector<XYPtr> one{line(0, 1, 10)};
  EXPECT_EQ(select_pyramid_level(one, 0, 10, 100, 0.25, true, &cache), 0u);
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(select_pyramid_level(one, 0, 10, 1, 0.25, true, &cache), 0u);
  EXPECT_EQ(cache.size(), 1u) << "a qualifying single level is remembered";
}

TEST(LevelSelection, CacheKeyRoundsTheViewToOnePercent) {
  EXPECT_EQ(level_cache_key(0, 100, 7), (LevelCache::Key{0, 100, 7}));
  EXPECT_EQ(level_cache_key(0.5, 100.5, 7), (LevelCache::Key{0, 100, 7}));
  EXPECT_EQ(level_cache_key(0.6, 100.6, 7), (LevelCache::Key{1, 101, 7}));
  EXPECT_EQ(std::get<0>(level_cache_key(0.0004, 0.0004, 7)), 0.0) << "precision at least 0.001";
}

TEST(LevelSelection, CacheAnswersARepeatedViewWithoutLookingAtThePyramid) {
  const std::vector<XYPtr> levels{line(0, 0.01, 100001), line(0, 0.1, 10001), line(0, 1, 1001)};
  LevelCache cache;
  EXPECT_EQ(select_pyramid_level(levels, 0, 100, 500, 0.25, true, &cache), 1u);
  cache.store(level_cache_key(0, 100, 500), 99);
  EXPECT_EQ(select_pyramid_level(levels, 0.4, 100.4, 500, 0.25, true, &cache), 99u);
  EXPECT_EQ(select_pyramid_level(levels, 0.4, 100.4, 500, 0.25, false, &cache), 1u);
  EXPECT_EQ(select_pyramid_level(levels, 0, 100, 400, 0.25, true, &cache), 1u) << "another target";
  EXPECT_EQ(cache.size(), 2u);
}

TEST(LevelSelection, ScanAndBisectionAgreeOnAscendingLevels) {
  const std::vector<XYPtr> levels{line(0, 0.01, 100001), line(0, 0.04, 25001), line(0, 0.16, 6251),
                                  line(0, 0.64, 1563)};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> end(-200, 1200);
  for (int i = 0; i < 200; ++i) {
    const double a = end(rng);
    const double b = end(rng);
    EXPECT_EQ(select_pyramid_level(levels, a, b, 800),
              select_pyramid_level_simple(levels, a, b, 800))
        << a << " " << b;
  }
}

TEST(FilterWithFallback, EmptyInputs) {
  const XYPtr empty = points({}, {});
  EXPECT_EQ(filter_with_fallback(*empty, *empty, 0, 1)->size(), 0u);
  const XYPtr fallback = points({3, 1, 2}, {nanf, 1, 2});
  const XYPtr copy = filter_with_fallback(*empty, *fallback, 0, 1);
  EXPECT_EQ(xs(copy), (std::vector<double>{3, 1, 2}));
  EXPECT_TRUE(std::isnan(copy->y()[0]));
}

TEST(FilterWithFallback, LevelInsideTheWidenedViewFallbackOutside) {
  // View [10, 20] widens to [7.5, 22.5].
  const XYPtr level = points({0, 7.4, 7.5, 12, 15, 22.5, 22.6, 40}, {nanf, 1, 2, nanf, 4, 5, 6, 7});
  const XYPtr fallback = points({0, 7.5, 20, 22.5, 30, 50}, {0, 1, 2, 3, nanf, 5});
  const XYPtr result = filter_with_fallback(*level, *fallback, 10, 20);
  // Level: 7.4 is the first valid point (index 0 has a NaN Y), 7.5, 15, 22.5 inside, 40 the
  // last valid. Fallback: 0 and 50 lie strictly outside (30 has a NaN Y).
  EXPECT_EQ(xs(result), (std::vector<double>{0, 7.4, 7.5, 15, 22.5, 40, 50}));
  EXPECT_EQ(ys(result), (std::vector<float>{0, 1, 2, 4, 5, 7, 5}));
}

TEST(FilterWithFallback, NaNViewKeepsOnlyTheLevelEnds) {
  const XYPtr level = line(0, 1, 100);
  const XYPtr result = filter_with_fallback(*level, *line(0, 10, 10), nan, 50);
  EXPECT_EQ(xs(result), (std::vector<double>{0, 99}));
}

TEST(Coarsen, ThinsOnlyTheWindow) {
  const XYPtr series = line(0, 1, 10000);
  const XYPtr result = coarsen(series, 2000.5, 3000.5, 100);
  ASSERT_EQ(result->size(), 2000u + 100u + 6998u);
  const auto x = xs(result);
  for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(x[i], static_cast<double>(i));
  EXPECT_EQ(x[2000], 2000.0);
  EXPECT_EQ(x[2099], 3001.0);
  EXPECT_EQ(x[2100], 3002.0);
  EXPECT_EQ(x.back(), 9999.0);
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
}

TEST(Coarsen, LeavesSmallRequestsAndWindowsAlone) {
  const XYPtr series = line(0, 1, 10000);
  EXPECT_EQ(coarsen(series, 0, 100, 2), series);
  EXPECT_EQ(coarsen(series, 100.5, 197.5, 100), series) << "98 points and two neighbours";
  EXPECT_EQ(coarsen(points({}, {}), -inf, inf, 800)->size(), 0u);
  EXPECT_EQ(coarsen(series, -inf, inf, 800)->size(), 800u);
}

}  // namespace
}  // namespace trazzo::data::downsample
