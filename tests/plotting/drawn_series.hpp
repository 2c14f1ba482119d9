#pragma once
// The item record of a series drawn from samples the test gives, as a drop makes it.

#include <memory>
#include <span>

#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

inline std::shared_ptr<SeriesDrawData> drawn_series(std::span<const double> x,
                                                    std::span<const float> y) {
  const auto built = build_series_pyramid(x, y);
  auto draw_data = std::make_shared<SeriesDrawData>();
  draw_data->set_pyramid(built.pyramid);
  draw_data->set_normal_series(built.normal_series);
  draw_data->set_original_untransformed(built.normal_series);
  return draw_data;
}

}  // namespace trazzo::plotting
