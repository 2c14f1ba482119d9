#pragma once

#include <cstddef>

#include "data/downsample/level_selection.hpp"
#include "data/downsample/xy_data.hpp"

namespace trazzo::data::downsample {

// What a series draws from a pyramid level for a view: the level's points in the view
// widened by `buffer` of its width on each side (both ends included), its first and last
// points whose X and Y are not NaN wherever they lie, and the fallback's points strictly
// outside the widened view, all sorted by X. NaN points are left out. With an empty level
// the result is a copy of the fallback; with both empty, an empty result.
XYPtr filter_with_fallback(const XYData& level, const XYData& fallback, double x_min, double x_max,
                           double buffer = default_view_buffer);

// Thins only the points in [x_min, x_max] (and one neighbour on each side) to n_out points
// with MinMaxLTTB; the points outside pass through. Returns `xy` itself when it is empty,
// n_out is below 3 or the window holds no more than n_out points. X must be ascending.
XYPtr coarsen(const XYPtr& xy, double x_min, double x_max, std::size_t n_out);

}  // namespace trazzo::data::downsample
