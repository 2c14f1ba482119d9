#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace trazzo::analysis {

// Largest grid that to_uniform builds by default (two arrays of 64-bit floats,
// about 800 MB): a few samples spread over a long span at a tiny median step
// would otherwise ask for an unbounded allocation.
inline constexpr std::size_t kMaxUniformPoints = 50'000'000;

// Relative tolerance of the evenly-spaced test.
inline constexpr double kUniformRtol = 0.001;

struct UniformSeries {
  std::vector<double> x;  // strictly ascending, evenly spaced
  std::vector<double> y;
};

// The samples on an evenly spaced time grid: samples whose time or value is not
// finite are dropped, the rest sorted by time (stable) when out of order, and
// returned as they are when every gap is within kUniformRtol of the median gap;
// otherwise linearly interpolated onto a grid stepping at the median positive gap.
// No value when the lengths differ, fewer than two finite samples remain, they
// span no time, or the grid would hold more than max_points points.
std::optional<UniformSeries> to_uniform(std::span<const double> x, std::span<const double> y,
                                        std::size_t max_points = kMaxUniformPoints);

}  // namespace trazzo::analysis
