#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "data/dataset.hpp"
#include "data/downsample/gaps.hpp"
#include "data/downsample/m4.hpp"
#include "data/downsample/xy_data.hpp"

namespace trazzo::data::downsample {

inline constexpr std::size_t default_downsample_amount = 2000;
// Default floor of coarse_levels.
inline constexpr std::size_t COARSE_LEVEL_POINTS = 100;

// A series' downsampling pyramid. levels[0] is every input point whose X and Y are both not
// NaN, X ascending; each further level is the M4 choice (m4_gather) of about half the level
// before it, down to the downsample amount, so that every level keeps the envelope of the
// data. levels[k].x and levels[k].y are the k-th entries of the pyramid_x and pyramid_y
// lists. No pyramid level is ever changed once built.
struct Pyramid {
  std::vector<XYPtr> levels;
  // Block extremes of levels[0], for drawing it per pixel column; absent where a pyramid was
  // put together level by level (then the columns are scanned).
  std::shared_ptr<const Extrema> extrema;
  // Where the drawn line breaks: the gaps of a live stream (files have none).
  Gaps gaps;

  // The failure value: no level at all. A series without valid points still has one
  // (empty) level.
  bool empty() const { return levels.empty(); }
  std::size_t level_count() const { return levels.size(); }
  const XYPtr& finest() const { return levels.front(); }
  const XYPtr& coarsest() const { return levels.back(); }
};

// Never throws: a failure is logged ("Failed to create pyramid: ...") and gives the empty
// pyramid. Input whose X is not ascending is sorted by X (points with equal X keep their
// order) so that every level can be searched by bisection.
Pyramid build_pyramid(std::span<const double> x, std::span<const float> y,
                      std::size_t downsample_amount = default_downsample_amount);

// The pyramid whose level 0 is `finest` itself, not a copy: points that all have numbers for
// X and Y, X ascending (as build_pyramid's level 0 would be). Never throws, like
// build_pyramid.
Pyramid build_pyramid_over(XYPtr finest, std::size_t downsample_amount = default_downsample_amount);

// build_pyramid_over in pieces that any threads may run at once, so that several threads
// share the levels of one long series: build(i) once for every piece i in [0, pieces()), in
// any order, then finish(), which gives what build_pyramid_over gives. A failure is logged as
// build_pyramid_over logs it, and finish() then gives the empty pyramid.
class PyramidPieces {
 public:
  explicit PyramidPieces(XYPtr finest, std::size_t downsample_amount = default_downsample_amount);
  ~PyramidPieces();
  PyramidPieces(const PyramidPieces&) = delete;
  PyramidPieces& operator=(const PyramidPieces&) = delete;

  std::size_t pieces() const;
  void build(std::size_t piece) noexcept;
  Pyramid finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The pyramid of one column of `dataset` over its "__index__" column. Never throws: a
// missing or non-numeric column is logged ("Failed to create pyramid from DataFrame: ...")
// and gives the empty pyramid. A 64-bit column is drawn through 32-bit values.
Pyramid build_pyramid_from_dataframe(const Dataset& dataset, std::string_view column_name,
                                     std::size_t downsample_amount = default_downsample_amount);

struct PyramidInput {
  std::span<const double> x;
  std::span<const float> y;
};

// The pyramids of several series built at once (the series of one drop), in input order.
std::vector<Pyramid> build_pyramids(std::span<const PyramidInput> inputs,
                                    std::size_t downsample_amount = default_downsample_amount);

// Sets the pyramid's extrema from its finest level.
void index_finest(Pyramid& pyramid);

// Extra levels below `level` (normally a pyramid's coarsest), finest first, each half the one
// before, while that half is at least max(smallest, 3) points. `level` is not among them. A
// failing halving is logged ("Failed to build a coarse level: ...") and ends the list.
std::vector<XYPtr> coarse_levels(const XYData& level, std::size_t smallest = COARSE_LEVEL_POINTS);

// The level with x * x_scale + x_offset and y * y_scale + y_offset, still ascending in X: a
// negative X scale reverses the order of the points instead of leaving X running backwards.
XYPtr map_level(const XYData& level, double x_scale, double x_offset, double y_scale,
                double y_offset);

// Every level of `pyramid` mapped with map_level.
Pyramid map_pyramid(const Pyramid& pyramid, double x_scale, double x_offset, double y_scale,
                    double y_offset);

}  // namespace trazzo::data::downsample
