#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace trazzo::data::downsample {

// How many points per output point the min-max preselection keeps before LTTB runs.
inline constexpr std::size_t default_minmax_ratio = 4;

// MinMaxLTTB: picks `n_out` of the points (x[i], y[i]) that keep the look of the curve.
// When there are more than `minmax_ratio` input points per output point, the extremes of Y in
// n_out * minmax_ratio / 2 equal-width X bins are preselected first; then Largest-Triangle-
// Three-Buckets chooses among them. X must be ascending.
//
// The result holds ascending indices: every index when x.size() <= n_out, else exactly n_out
// of them with the first and the last point among them. NaN and infinite Y values never make
// a choice fail: a bucket whose candidates cannot be compared keeps its first point. Long
// inputs are processed in fixed segments on several threads; the choice does not depend on
// the number of threads. Throws std::invalid_argument when x and y differ in length.
template <class Y>
std::vector<std::size_t> minmax_lttb(std::span<const double> x, std::span<const Y> y,
                                     std::size_t n_out,
                                     std::size_t minmax_ratio = default_minmax_ratio);

// The same choice written straight into out_x and out_y, which must hold
// min(x.size(), n_out) elements; saves the index array on very long inputs.
template <class Y>
void minmax_lttb_gather(std::span<const double> x, std::span<const Y> y, std::size_t n_out,
                        std::span<double> out_x, std::span<Y> out_y,
                        std::size_t minmax_ratio = default_minmax_ratio);

}  // namespace trazzo::data::downsample
