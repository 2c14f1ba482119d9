// What a series puts into its vertex buffer, and which part of it a view draws (no OpenGL
// needed: the buffer is filled on the CPU and uploaded when drawn).
#include "plot/gpu_series.hpp"

#include <array>
#include <cmath>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "data/downsample/m4.hpp"

namespace trazzo::plot {
namespace {

std::vector<double> iota_values(std::size_t n, double start = 0.0) {
  std::vector<double> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}

TEST(GpuSeries, StairsAddACornerBetweenSamples) {
  const std::vector<double> x{0, 1, 2}, y{5, 6, 7};
  struct Case {
    StairsMode mode;
    std::vector<float> vertices;  // x, y pairs against the first point
  };
  for (const Case& c : {Case{StairsMode::None, {0, 0, 1, 1, 2, 2}},
                        Case{StairsMode::Post, {0, 0, 1, 0, 1, 1, 2, 1, 2, 2}},
                        Case{StairsMode::Pre, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}}}) {
    GpuSeries s;
    s.set_line(x, y, c.mode, AxisScale::Linear, AxisScale::Linear);
    EXPECT_EQ(s.vertex_count(), c.vertices.size() / 2);
    EXPECT_EQ(std::vector<float>(s.vertices().begin(), s.vertices().end()), c.vertices);
    EXPECT_EQ(s.origin().x, 0.0);
    EXPECT_EQ(s.origin().y, 5.0);
    EXPECT_EQ(s.shape(), GpuShape::Line);
  }
}

TEST(GpuSeries, BandsSkipEveryStepTouchingAMissingValue) {
  GpuSeries s;
  s.set_band(std::vector<double>{0, 1, 2, 3}, std::vector<double>{0, 0, NAN, 0},
             std::vector<double>{1, 1, 1, 1}, AxisScale::Linear, AxisScale::Linear);
  EXPECT_EQ(s.vertex_count(), 6u) << "only the step from 0 to 1: two triangles";
  EXPECT_EQ(s.shape(), GpuShape::Band);
}

TEST(GpuSeries, VisibleRangeKeepsOneNeighbourOnEachSide) {
  GpuSeries s;
  const auto x = iota_values(100);
  s.set_line(x, x, StairsMode::None, AxisScale::Linear, AxisScale::Linear);
  struct Case {
    double lo, hi;
    std::size_t first, last;
  };
  for (const Case& c : {Case{10.5, 20.5, 10, 22}, Case{10, 20, 9, 22}, Case{-50, 500, 0, 100},
                        Case{200, 300, 99, 100}, Case{-20, -10, 0, 1}}) {
    const auto [first, last] = s.visible_range(c.lo, c.hi);
    EXPECT_EQ(first, c.first) << c.lo << ".." << c.hi;
    EXPECT_EQ(last, c.last) << c.lo << ".." << c.hi;
  }
}

TEST(GpuSeries, VisibleRangeWorksOnEpochSecondsAndLogAxes) {
  GpuSeries time;
  const auto t = iota_values(1000, 1.7e9);
  time.set_line(t, t, StairsMode::None, AxisScale::Time, AxisScale::Linear);
  EXPECT_EQ(time.visible_range(1.7e9 + 100.5, 1.7e9 + 200.5),
            (std::pair<std::size_t, std::size_t>{100, 202}));

  GpuSeries log;
  const auto x = iota_values(100, 1.0);
  log.set_line(x, x, StairsMode::None, AxisScale::Log10, AxisScale::Log10);
  EXPECT_EQ(log.visible_range(10.5, 20.5), (std::pair<std::size_t, std::size_t>{9, 21}));
}

TEST(GpuSeries, SeriesWhoseXGoesBackOrHasGapsAreDrawnWhole) {
  GpuSeries back;
  back.set_line(std::vector<double>{0, 2, 1, 3, 4}, std::vector<double>(5, 0.0), StairsMode::None,
                AxisScale::Linear, AxisScale::Linear);
  EXPECT_EQ(back.visible_range(3.5, 4), (std::pair<std::size_t, std::size_t>{0, 5}));
  GpuSeries gap;
  gap.set_line(std::vector<double>{0, 1, NAN, 3, 4}, std::vector<double>(5, 0.0), StairsMode::None,
               AxisScale::Linear, AxisScale::Linear);
  EXPECT_EQ(gap.visible_range(3.5, 4), (std::pair<std::size_t, std::size_t>{0, 5}));
}

TEST(GpuSeries, DenseViewsDrawACoarserLevelAndSparseOnesEveryPoint) {
  GpuSeries s;
  const auto x = iota_values(1000);
  s.set_line(x, x, StairsMode::None, AxisScale::Linear, AxisScale::Linear);
  ASSERT_EQ(s.level_count(), 2u) << "buckets of 8 (125 of them); buckets of 32 would be too few";
  EXPECT_EQ(s.visible_range(0, 999, 500), (std::pair<std::size_t, std::size_t>{0, 1000}))
      << "two points a pixel";
  const auto [first, last] = s.visible_range(0, 999, 100);
  EXPECT_EQ(first, 1000u) << "the coarse level follows the full one in the buffer";
  EXPECT_EQ(last, 1000u + 125 * 2) << "of a steady line, the first and last point of each bucket";
  const auto [zoomed_first, zoomed_last] = s.visible_range(100, 199, 100);
  EXPECT_EQ(zoomed_first, 99u) << "zoomed in, full detail again";
  EXPECT_EQ(zoomed_last, 201u);

  GpuSeries gappy;
  auto y = x;
  y[500] = NAN;
  gappy.set_line(x, y, StairsMode::None, AxisScale::Linear, AxisScale::Linear);
  EXPECT_EQ(gappy.level_count(), 1u) << "a gap keeps every point";
}

TEST(GpuSeries, EachCoarseLevelHoldsTheM4PicksOfItsBuckets) {
  // Bucket after bucket, a level holds the first, lowest, highest and last of the full-detail
  // points the bucket spans (of equal values the earliest), whichever level it is made from.
  constexpr std::size_t n = 20000;  // coarse levels of buckets of 8, 32 and 128 points
  std::mt19937 random(11);
  std::normal_distribution<double> step(0.0, 1.0);
  double walk = 0;
  struct Case {
    const char* name;
    std::function<double(std::size_t)> y;
  };
  for (const Case& c :
       {Case{"random walk", [&](std::size_t) { return walk += step(random); }},
        Case{"plateaus of equal values",
             [](std::size_t i) { return std::floor(std::sin(i * 0.01) * 3); }},
        Case{"steady ramp", [](std::size_t i) { return static_cast<double>(i); }}}) {
    const auto x = iota_values(n);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) y[i] = c.y(i);
    GpuSeries s;
    s.set_line(x, y, StairsMode::None, AxisScale::Linear, AxisScale::Linear);
    const std::span<const float> v = s.vertices();
    ASSERT_GE(v.size(), 2 * n) << c.name;
    std::vector<float> expected(v.begin(), v.begin() + 2 * n);
    const auto y_at = [&](std::size_t i) { return v[2 * i + 1]; };
    for (std::size_t bucket : {8, 32, 128}) {
      for (std::size_t start = 0; start < n; start += bucket) {
        std::array<std::size_t, 4> picks{};
        const std::size_t count =
            data::downsample::m4_picks(start, std::min(n, start + bucket), y_at, picks);
        for (std::size_t k = 0; k < count; ++k) {
          expected.push_back(v[2 * picks[k]]);
          expected.push_back(v[2 * picks[k] + 1]);
        }
      }
    }
    EXPECT_EQ(s.level_count(), 4u) << c.name;
    EXPECT_EQ(std::vector<float>(v.begin(), v.end()), expected) << c.name;
  }
}

}  // namespace
}  // namespace trazzo::plot
