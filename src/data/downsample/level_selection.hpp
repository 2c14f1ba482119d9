#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <tuple>

#include "data/downsample/xy_data.hpp"

namespace trazzo::data::downsample {

// Share of the view width added on each side of the view when a level is chosen or cut.
inline constexpr double default_view_buffer = 0.25;

// One series' memory of chosen levels, keyed by the view ends rounded to 1% of the view
// width (at least 0.001) and the target point count. Its owner clears it whenever the
// pyramid may have changed. Safe to use from several threads.
class LevelCache {
 public:
  using Key = std::tuple<double, double, std::size_t>;

  std::optional<std::size_t> find(const Key& key) const;
  void store(const Key& key, std::size_t level);
  void clear();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::map<Key, std::size_t> levels_;
};

// The key under which a view is cached; throws std::invalid_argument for a NaN view end.
LevelCache::Key level_cache_key(double x_min, double x_max, std::size_t target_points);

// The coarsest level (highest index) that holds enough points in the view widened by
// `buffer` of its width on each side: target_points per view width over the part of the
// widened view where the level has data, and never fewer than target_points times
// (1 + 2 * buffer) overall. 0 when no level qualifies. Levels must be ascending in X.
// With a cache (and use_cache) a view seen before is answered from it without looking at
// the levels; a qualifying choice is stored, a fallback to 0 is not.
std::size_t select_pyramid_level(std::span<const XYPtr> levels, double x_min, double x_max,
                                 std::size_t target_points, double buffer = default_view_buffer,
                                 bool use_cache = true, LevelCache* cache_dict = nullptr);

// The same rule without a cache, counting by a full scan (X need not be ascending).
std::size_t select_pyramid_level_simple(std::span<const XYPtr> levels, double x_min, double x_max,
                                        std::size_t target_points,
                                        double buffer = default_view_buffer);

}  // namespace trazzo::data::downsample
