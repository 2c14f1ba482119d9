#include "data/downsample/view_filter.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "data/downsample/minmax_lttb.hpp"

namespace trazzo::data::downsample {

XYPtr filter_with_fallback(const XYData& level, const XYData& fallback, double x_min, double x_max,
                           double buffer) {
  if (level.empty()) return std::make_shared<const XYData>(fallback);
  const double margin = (x_max - x_min) * buffer;
  const double lo = x_min - margin;
  const double hi = x_max + margin;
  const auto x = level.x();
  const auto y = level.y();
  auto valid = [&](std::size_t i) { return !std::isnan(x[i]) && !std::isnan(y[i]); };

  std::size_t first_valid = x.size();
  std::size_t last_valid = x.size();
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (valid(i)) {
      first_valid = i;
      break;
    }
  }
  for (std::size_t i = x.size(); i-- > 0;) {
    if (valid(i)) {
      last_valid = i;
      break;
    }
  }

  std::vector<double> out_x;
  std::vector<float> out_y;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if ((valid(i) && x[i] >= lo && x[i] <= hi) || i == first_valid || i == last_valid) {
      out_x.push_back(x[i]);
      out_y.push_back(y[i]);
    }
  }
  const auto nx = fallback.x();
  const auto ny = fallback.y();
  for (std::size_t j = 0; j < nx.size(); ++j) {
    if ((nx[j] < lo || nx[j] > hi) && !std::isnan(ny[j])) {
      out_x.push_back(nx[j]);
      out_y.push_back(ny[j]);
    }
  }

  auto result = std::make_shared<XYData>(out_x.size());
  if (std::is_sorted(out_x.begin(), out_x.end())) {
    std::copy(out_x.begin(), out_x.end(), result->x().begin());
    std::copy(out_y.begin(), out_y.end(), result->y().begin());
  } else {
    std::vector<std::size_t> order(out_x.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return out_x[a] < out_x[b]; });
    for (std::size_t i = 0; i < order.size(); ++i) {
      result->x()[i] = out_x[order[i]];
      result->y()[i] = out_y[order[i]];
    }
  }
  return result;
}

XYPtr coarsen(const XYPtr& xy, double x_min, double x_max, std::size_t n_out) {
  const std::size_t n = xy->size();
  if (n == 0 || n_out < 3) return xy;
  const auto x = xy->x();
  const auto y = xy->y();
  const auto first_inside =
      static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), x_min) - x.begin());
  const auto first_after =
      static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), x_max) - x.begin());
  const std::size_t i0 = first_inside > 0 ? first_inside - 1 : 0;
  const std::size_t i1 = std::min(first_after + 1, n);
  if (i1 <= i0 || i1 - i0 <= n_out) return xy;

  const std::vector<std::size_t> chosen =
      minmax_lttb(x.subspan(i0, i1 - i0), y.subspan(i0, i1 - i0), n_out);
  auto result = std::make_shared<XYData>(i0 + chosen.size() + (n - i1));
  std::size_t out = 0;
  auto keep = [&](std::size_t i) {
    result->x()[out] = x[i];
    result->y()[out] = y[i];
    ++out;
  };
  for (std::size_t i = 0; i < i0; ++i) keep(i);
  for (std::size_t i : chosen) keep(i0 + i);
  for (std::size_t i = i1; i < n; ++i) keep(i);
  return result;
}

}  // namespace trazzo::data::downsample
