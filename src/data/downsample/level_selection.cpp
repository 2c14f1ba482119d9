#include "data/downsample/level_selection.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trazzo::data::downsample {
namespace {

struct Window {
  double x_range;
  double lo;
  double hi;
  double width;
};

Window widened(double x_min, double x_max, double buffer) {
  const double x_range = x_max - x_min;
  const double margin = x_range * buffer;
  const double lo = x_min - margin;
  const double hi = x_max + margin;
  return {x_range, lo, hi, hi - lo};
}

// Whether a level with `count` points in the widened window and data from first_x to
// last_x serves target_points.
bool qualifies(const Window& w, std::size_t count, double first_x, double last_x,
               std::size_t target_points, double buffer) {
  const double actual_min = std::max(w.lo, first_x);
  const double actual_max = std::min(w.hi, last_x);
  const double actual_window = std::max(actual_max - actual_min, w.x_range);
  const double scale = w.width > 0.0 ? actual_window / w.width : 1.0;
  const double effective_target = static_cast<double>(target_points) * scale * (1.0 + 2.0 * buffer);
  return static_cast<double>(count) >= effective_target;
}

std::size_t count_by_bisection(std::span<const double> x, const Window& w) {
  if (std::isnan(w.lo) || std::isnan(w.hi)) return 0;
  const auto start = std::lower_bound(x.begin(), x.end(), w.lo);
  const auto end = std::upper_bound(x.begin(), x.end(), w.hi);
  return end > start ? static_cast<std::size_t>(end - start) : 0;
}

std::size_t count_by_scan(std::span<const double> x, const Window& w) {
  return static_cast<std::size_t>(
      std::count_if(x.begin(), x.end(), [&](double v) { return w.lo <= v && v <= w.hi; }));
}

double round_to(double value, double precision) {
  const double steps = std::nearbyint(value / precision);  // halves to even
  if (!std::isfinite(steps)) throw std::invalid_argument("the view end cannot be rounded");
  return steps * precision;
}

}  // namespace

std::optional<std::size_t> LevelCache::find(const Key& key) const {
  std::lock_guard lock(mutex_);
  const auto it = levels_.find(key);
  if (it == levels_.end()) return std::nullopt;
  return it->second;
}

void LevelCache::store(const Key& key, std::size_t level) {
  std::lock_guard lock(mutex_);
  levels_[key] = level;
}

void LevelCache::clear() {
  std::lock_guard lock(mutex_);
  levels_.clear();
}

std::size_t LevelCache::size() const {
  std::lock_guard lock(mutex_);
  return levels_.size();
}

LevelCache::Key level_cache_key(double x_min, double x_max, std::size_t target_points) {
  const double x_range = x_max - x_min;
  const double precision = std::max(x_range * 0.01, 0.001);
  if (std::isnan(precision)) throw std::invalid_argument("the view end cannot be rounded");
  return {round_to(x_min, precision), round_to(x_max, precision), target_points};
}

std::size_t select_pyramid_level(std::span<const XYPtr> levels, double x_min, double x_max,
                                 std::size_t target_points, double buffer, bool use_cache,
                                 LevelCache* cache_dict) {
  const bool cached = use_cache && cache_dict != nullptr;
  LevelCache::Key key{};
  if (cached) {
    key = level_cache_key(x_min, x_max, target_points);
    if (const auto level = cache_dict->find(key)) return *level;
  }
  const Window w = widened(x_min, x_max, buffer);
  for (std::size_t k = levels.size(); k-- > 0;) {
    if (!levels[k] || levels[k]->empty()) continue;
    const auto x = levels[k]->x();
    if (qualifies(w, count_by_bisection(x, w), x.front(), x.back(), target_points, buffer)) {
      if (cached) cache_dict->store(key, k);
      return k;
    }
  }
  return 0;
}

std::size_t select_pyramid_level_simple(std::span<const XYPtr> levels, double x_min, double x_max,
                                        std::size_t target_points, double buffer) {
  const Window w = widened(x_min, x_max, buffer);
  for (std::size_t k = levels.size(); k-- > 0;) {
    if (!levels[k] || levels[k]->empty()) continue;
    const auto x = levels[k]->x();
    if (qualifies(w, count_by_scan(x, w), x.front(), x.back(), target_points, buffer)) return k;
  }
  return 0;
}

}  // namespace trazzo::data::downsample
