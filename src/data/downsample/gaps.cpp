#include "data/downsample/gaps.hpp"

#include <cmath>
#include <limits>

namespace trazzo::data::downsample {

Gaps find_gaps(std::span<const double> x, std::span<const float> y) {
  std::vector<double> gaps;
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isnan(y[i]) && !std::isnan(x[i])) gaps.push_back(x[i]);
  }
  if (gaps.empty()) return nullptr;
  if (!std::is_sorted(gaps.begin(), gaps.end())) std::sort(gaps.begin(), gaps.end());
  return std::make_shared<const std::vector<double>>(std::move(gaps));
}

std::vector<GapBreak> gap_breaks(std::span<const double> x, const Gaps& gaps) {
  std::vector<GapBreak> breaks;
  if (x.size() < 2 || !gaps || gaps->empty()) return breaks;
  auto gap = std::upper_bound(gaps->begin(), gaps->end(), x.front());
  for (; gap != gaps->end() && *gap < x.back(); ++gap) {
    const auto after =
        static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), *gap) - x.begin());
    if (x[after - 1] == *gap || (!breaks.empty() && breaks.back().before == after)) continue;
    breaks.push_back({*gap, after});
  }
  return breaks;
}

XYPtr break_at_gaps(const XYPtr& points, const Gaps& gaps) {
  if (!points) return points;
  const auto x = points->x();
  const std::vector<GapBreak> breaks = gap_breaks(x, gaps);
  if (breaks.empty()) return points;

  const auto y = points->y();
  auto out = std::make_shared<XYData>(points->size() + breaks.size());
  std::size_t from = 0, to = 0;
  for (const auto& [at, after] : breaks) {
    std::copy(x.begin() + from, x.begin() + after, out->x().begin() + to);
    std::copy(y.begin() + from, y.begin() + after, out->y().begin() + to);
    to += after - from;
    out->x()[to] = at;
    out->y()[to] = std::numeric_limits<float>::quiet_NaN();
    ++to;
    from = after;
  }
  std::copy(x.begin() + from, x.end(), out->x().begin() + to);
  std::copy(y.begin() + from, y.end(), out->y().begin() + to);
  return out;
}

}  // namespace trazzo::data::downsample
