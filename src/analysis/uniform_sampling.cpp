#include "analysis/uniform_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "analysis/numeric.hpp"

namespace trazzo::analysis {

namespace {

bool has_negative_gap(const std::vector<double>& x) {
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i] < x[i - 1]) return true;
  return false;
}

void sort_by_time(UniformSeries& s) {
  std::vector<std::size_t> order(s.x.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return s.x[a] < s.x[b]; });
  UniformSeries sorted;
  sorted.x.reserve(order.size());
  sorted.y.reserve(order.size());
  for (std::size_t i : order) {
    sorted.x.push_back(s.x[i]);
    sorted.y.push_back(s.y[i]);
  }
  s = std::move(sorted);
}

}  // namespace

std::optional<UniformSeries> to_uniform(std::span<const double> x, std::span<const double> y,
                                        std::size_t max_points) {
  if (x.size() != y.size()) return std::nullopt;

  UniformSeries s;
  s.x.reserve(x.size());
  s.y.reserve(y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::isfinite(x[i]) && std::isfinite(y[i])) {
      s.x.push_back(x[i]);
      s.y.push_back(y[i]);
    }
  }
  if (s.x.size() < 2) return std::nullopt;
  if (has_negative_gap(s.x)) sort_by_time(s);

  std::vector<double> positive;
  for (std::size_t i = 1; i < s.x.size(); ++i)
    if (s.x[i] - s.x[i - 1] > 0.0) positive.push_back(s.x[i] - s.x[i - 1]);
  if (positive.empty()) return std::nullopt;
  const double step = median(std::move(positive));

  bool even = true;
  for (std::size_t i = 1; i < s.x.size() && even; ++i)
    even = std::abs((s.x[i] - s.x[i - 1]) - step) <= kUniformRtol * step;
  if (even) return s;

  const double span = s.x.back() - s.x.front();
  const double intervals = round_half_even(span / step);
  if (!(intervals + 1.0 <= static_cast<double>(max_points))) return std::nullopt;
  const auto n = static_cast<std::size_t>(intervals) + 1;

  UniformSeries grid;
  grid.x.resize(n);
  grid.y.resize(n);
  const double first = s.x.front();
  for (std::size_t k = 0; k < n; ++k) {
    grid.x[k] = first + step * static_cast<double>(k);
    grid.y[k] = interp(grid.x[k], s.x, s.y);
  }
  return grid;
}

}  // namespace trazzo::analysis
