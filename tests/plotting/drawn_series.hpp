#pragma once
// The item record of a series drawn from samples the test gives, as a drop makes it.

#include <memory>
#include <span>

#include "plotting/drops/prepare.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

inline std::shared_ptr<SeriesDrawData> drawn_series(std::span<const double> x,
                                                    std::span<const float> y) {
  const auto built = build_series_pyramid(x, y);
  auto record = std::make_shared<SeriesDrawData>();
  record->set_pyramid(built.pyramid);
  record->set_normal_series(built.normal_series);
  record->set_original_untransformed(built.normal_series);
  return record;
}

}  // namespace trazzo::plotting
