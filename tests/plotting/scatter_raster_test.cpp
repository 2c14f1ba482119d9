#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

#include "plotting/downsampling/scatter_raster.hpp"

namespace trazzo::plotting::downsampling {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

const Extent area{0, 100, 0, 100};
const Rgba red{200, 10, 20, 255};

// Alpha of every pixel that is not 0, keyed by (row, column).
std::map<std::pair<int, int>, int> lit(const RgbaImage& image) {
  std::map<std::pair<int, int>, int> out;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      if (image.at(r, c)[3] != 0) out[{r, c}] = image.at(r, c)[3];
    }
  }
  return out;
}

RgbaImage one_point(double x, double y, int radius, Rgba colour = red) {
  const std::vector<double> xs{x};
  const std::vector<float> ys{static_cast<float>(y)};
  return rasterize(xs, ys, area, 100, 100, radius, colour);
}

TEST(DiscOffsets, FootprintsOfRadiusOneAndTwo) {
  std::map<std::pair<int, int>, int> one;
  for (const auto& o : disc_offsets(1)) one[{o.dy, o.dx}] = o.coverage;
  EXPECT_EQ(one, (std::map<std::pair<int, int>, int>{{{-1, -1}, 149},
                                                     {{-1, 0}, 255},
                                                     {{-1, 1}, 149},
                                                     {{0, -1}, 255},
                                                     {{0, 0}, 255},
                                                     {{0, 1}, 255},
                                                     {{1, -1}, 149},
                                                     {{1, 0}, 255},
                                                     {{1, 1}, 149}}));
  std::map<int, int> by_coverage;
  for (const auto& o : disc_offsets(2)) {
    ++by_coverage[o.coverage];
    if (std::abs(o.dy) == 2 && std::abs(o.dx) == 2) {
      EXPECT_EQ(o.coverage, 44);
    }
  }
  EXPECT_EQ(by_coverage, (std::map<int, int>{{44, 4}, {195, 8}, {255, 13}}));
  EXPECT_EQ(disc_offsets(0).size(), 1u);
}

TEST(Rasterize, EmptyCloudIsTransparentInTheMarkerColour) {
  const RgbaImage image = rasterize({}, {}, area, 7, 5, 1, red);
  ASSERT_EQ(image.pixels.size(), 7u * 5u * 4u);
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 7; ++c) {
      const auto* p = image.at(r, c);
      EXPECT_EQ(p[0], 200);
      EXPECT_EQ(p[1], 10);
      EXPECT_EQ(p[2], 20);
      EXPECT_EQ(p[3], 0);
    }
  }
}

TEST(Rasterize, StampsTheDiscAroundThePointsPixel) {
  // (50.5, 50.5) lies in column 50 and row 49 (rows grow downwards from y_max).
  EXPECT_EQ(lit(one_point(50.5, 50.5, 1)), (std::map<std::pair<int, int>, int>{{{48, 49}, 149},
                                                                               {{48, 50}, 255},
                                                                               {{48, 51}, 149},
                                                                               {{49, 49}, 255},
                                                                               {{49, 50}, 255},
                                                                               {{49, 51}, 255},
                                                                               {{50, 49}, 149},
                                                                               {{50, 50}, 255},
                                                                               {{50, 51}, 149}}));
  const auto two = lit(one_point(50.5, 50.5, 2));
  EXPECT_EQ(two.size(), 25u);
  EXPECT_EQ(two.at({47, 48}), 44);
  EXPECT_EQ(two.at({47, 49}), 195);
  EXPECT_EQ(two.at({49, 50}), 255);
  EXPECT_EQ(lit(one_point(50.5, 50.5, 0)), (std::map<std::pair<int, int>, int>{{{49, 50}, 255}}));
}

TEST(Rasterize, EdgesOfTheArea) {
  // x = 0 lands in column 0; x = 100 in column 100, beyond the image: only its left column shows.
  auto left = lit(one_point(0, 50.5, 1));
  EXPECT_EQ(left.count({49, 0}), 1u);
  const auto right = lit(one_point(100, 50.5, 1));
  ASSERT_FALSE(right.empty());
  for (const auto& [cell, a] : right) EXPECT_EQ(cell.second, 99);
  EXPECT_EQ(right.size(), 3u);
  // y_max lands in row 0; y = 0 one row below the image.
  EXPECT_EQ(lit(one_point(50.5, 100, 1)).count({0, 50}), 1u);
  for (const auto& [cell, a] : lit(one_point(50.5, 0, 1))) EXPECT_EQ(cell.first, 99);
  // Beyond the one-pixel margin nothing shows.
  EXPECT_TRUE(lit(one_point(101.5, 50, 1)).empty());
  EXPECT_TRUE(lit(one_point(50.5, 50.5, 0)).count({49, 50}));
  EXPECT_TRUE(lit(one_point(100.5, 50, 0)).empty()) << "radius 0 drops everything outside the area";
}

TEST(Rasterize, OverlapsTakeTheLargerCoverageAndBadPointsAreSkipped) {
  const std::vector<double> x{50.5, 50.6, 50.7, 51.5, nan, 10, inf};
  const std::vector<float> y{
      50.5f, 50.5f, 50.5f, 50.5f, 10.0f, std::numeric_limits<float>::quiet_NaN(), 10.0f};
  const auto image = lit(rasterize(x, y, area, 100, 100, 1, red));
  EXPECT_EQ(image.at({48, 51}), 255) << "a corner of one disc under the edge of another";
  EXPECT_EQ(image.at({48, 49}), 149);
  EXPECT_EQ(image.at({48, 52}), 149);
  EXPECT_EQ(image.size(), 12u);
}

TEST(Rasterize, MarkerAlphaScalesCoverage) {
  EXPECT_EQ(lit(one_point(50.5, 50.5, 1, {1, 2, 3, 128})).at({49, 50}), 128);
  EXPECT_EQ(lit(one_point(50.5, 50.5, 1, {1, 2, 3, 128})).at({48, 49}), 74);
  EXPECT_TRUE(lit(one_point(50.5, 50.5, 1, {1, 2, 3, 0})).empty());
}

TEST(Rasterize, RejectsUnusableArguments) {
  const std::vector<double> x{1, 2};
  const std::vector<float> y{1};
  EXPECT_THROW(rasterize(x, y, area, 10, 10, 1, red), std::invalid_argument);
  EXPECT_THROW(rasterize({}, {}, area, 0, 10, 1, red), std::invalid_argument);
  EXPECT_THROW(rasterize({}, {}, {0, 0, 0, 1}, 10, 10, 1, red), std::invalid_argument);
}

TEST(OverlayLayout, MarginsShrinkTowardsTheTextureLimit) {
  const Extent view{0, 1000, -1, 1};
  const auto normal = overlay_layout(1000, 400, view);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->width, 1500);
  EXPECT_EQ(normal->height, 600);
  EXPECT_DOUBLE_EQ(normal->quad.x_min, -250);
  EXPECT_DOUBLE_EQ(normal->quad.y_max, 1.5);
  EXPECT_EQ(overlay_layout(8000, 400, view)->width, 8000 + 2 * 96);
  EXPECT_EQ(overlay_layout(9000, 400, view)->width, 9000);
  EXPECT_EQ(overlay_layout(1.9, 400, view), std::nullopt);
  EXPECT_EQ(overlay_layout(100, 100, {0, 0, 0, 1}), std::nullopt);
}

TEST(TooMagnified, ComparesTheRenderedViewWithTheCurrentSpans) {
  const Extent rendered{0, 180, 0, 10};
  EXPECT_FALSE(too_magnified(rendered, 100, 10));
  EXPECT_TRUE(too_magnified(Extent{0, 181, 0, 10}, 100, 10));
  EXPECT_TRUE(too_magnified(Extent{0, 100, 0, 20}, 100, 10));
  EXPECT_FALSE(too_magnified(rendered, 1000, 100)) << "zooming out never hides";
  EXPECT_FALSE(too_magnified(rendered, 0, 10));
  EXPECT_FALSE(too_magnified(rendered, inf, 10));
  EXPECT_FALSE(too_magnified(std::nullopt, 1, 1));
}

TEST(Markers, RadiusFollowsDpiAndScale) {
  EXPECT_EQ(marker_size_px(1.0, 1.0), 2.0);
  EXPECT_EQ(marker_size_px(1.5, 2.0), 6.0);
  EXPECT_EQ(marker_size_px(nan, 1.0), 2.0);
  EXPECT_EQ(marker_size_px(0.0, 1.0), 2.0);
  EXPECT_EQ(marker_radius(2.5), 2);
  EXPECT_EQ(marker_radius(0.2), 1);
}

TEST(RefreshThrottle, SpacesInteractiveRebuilds) {
  RefreshThrottle throttle;
  EXPECT_TRUE(throttle.should_run(false, 0.0));
  throttle.ran(0.0, 0.1);
  EXPECT_FALSE(throttle.should_run(false, 0.35));
  EXPECT_TRUE(throttle.should_run(false, 0.4));
  EXPECT_TRUE(throttle.should_run(true, 0.11));
  throttle.ran(1.0, 1.001);
  EXPECT_FALSE(throttle.should_run(false, 1.05));
  EXPECT_TRUE(throttle.should_run(false, 1.051));
}

}  // namespace
}  // namespace trazzo::plotting::downsampling
