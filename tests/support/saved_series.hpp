#pragma once
// The drawn data of a small saved series as a load prepares it: 60 samples half a second apart,
// values counting 0 to 6 over and over, with its pyramid and its extent.

#include <tuple>
#include <vector>

#include "plotting/series/draw_data.hpp"

namespace trazzo::test {

inline plotting::SeriesDrawDataPtr sixty_sample_draw_data() {
  std::vector<double> x(60);
  std::vector<float> y(60);
  for (std::size_t k = 0; k < x.size(); ++k) {
    x[k] = 0.5 * static_cast<double>(k);
    y[k] = static_cast<float>(k % 7);
  }
  const auto built = plotting::build_series_pyramid(x, y);
  auto draw_data = std::make_shared<plotting::SeriesDrawData>();
  draw_data->set_pyramid(built.pyramid);
  draw_data->set_normal_series(built.normal_series);
  std::tie(draw_data->data_xmin, draw_data->data_xmax) = plotting::extent_ignoring_nan(x);
  return draw_data;
}

}  // namespace trazzo::test
