#pragma once
// Gaps in a live stream. The stream marks frames that never came with a row whose time is set
// and whose values are NaN. Pyramid levels keep only points with values, so a series' gaps are
// kept beside them: where a drawn line breaks instead of joining the samples on either side.

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "data/downsample/xy_data.hpp"

namespace trazzo::data::downsample {

// The X of a series' gap rows, ascending; null when it has none.
using Gaps = std::shared_ptr<const std::vector<double>>;

// The X of the rows of (x, y) whose X is a number and whose Y is NaN, ascending; null when
// there are none. X must be ascending.
Gaps find_gaps(std::span<const double> x, std::span<const float> y);

// `gaps` with every X mapped through `map` (a series transform), ascending again.
template <class Map>
Gaps map_gaps(const Gaps& gaps, Map map) {
  if (!gaps) return nullptr;
  std::vector<double> mapped(gaps->size());
  std::transform(gaps->begin(), gaps->end(), mapped.begin(), map);
  std::sort(mapped.begin(), mapped.end());
  return std::make_shared<const std::vector<double>>(std::move(mapped));
}

// Where points with X `x` (ascending) break for `gaps`: for every two neighbours that a gap
// lies strictly between, the first such gap's X and the index of the neighbour after it.
struct GapBreak {
  double x;
  std::size_t before;
};
std::vector<GapBreak> gap_breaks(std::span<const double> x, const Gaps& gaps);

// `points` (X ascending) with a break, a point at the gap's X whose Y is NaN, between every
// two neighbours that a gap lies strictly between; `points` itself when no gap does.
XYPtr break_at_gaps(const XYPtr& points, const Gaps& gaps);

}  // namespace trazzo::data::downsample
