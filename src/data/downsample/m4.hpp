#pragma once
// M4 aggregation: of every bucket of consecutive points keep the first, the lowest, the
// highest and the last one. A line drawn through these points lights, in every pixel column
// that a bucket fills exactly, the same pixels as a line through all of them: its envelope
// is the data's, whatever the density. Buckets of equal point count make the pyramid
// levels and previews; buckets of one pixel column of a view make the drawn line.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "data/downsample/xy_data.hpp"

namespace trazzo::data::downsample {

// The first, lowest, highest and last of the points [first, end) (end > first), in
// ascending order and without repeats, into `picks`; returns how many. `y_at(i)` gives the
// value of point i; of equal values the earliest counts.
template <class YAt>
std::size_t m4_picks(std::size_t first, std::size_t end, const YAt& y_at,
                     std::array<std::size_t, 4>& picks) {
  std::size_t lo = first, hi = first;
  auto low = y_at(first), high = low;
  for (std::size_t i = first + 1; i < end; ++i) {
    const auto value = y_at(i);
    if (value < low) lo = i, low = value;
    if (value > high) hi = i, high = value;
  }
  std::size_t n = 0;
  const std::array<std::size_t, 4> ordered{first, lo < hi ? lo : hi, lo < hi ? hi : lo, end - 1};
  for (std::size_t i : ordered) {
    if (n == 0 || picks[n - 1] != i) picks[n++] = i;
  }
  return n;
}

// Exactly min(x.size(), n_out) points of (x, y) in ascending order: the points are cut into
// n_out / 4 buckets of (nearly) equal count, and each bucket gives its first, lowest, highest
// and last point, topped up with evenly spread points of the bucket where it has fewer
// distinct ones (a steady ramp) so that the count is exact. With n_out below 4 the lowest,
// highest, first and last point of the whole input win in that order.
// out_x and out_y must hold min(x.size(), n_out) elements. X must be ascending.
void m4_gather(std::span<const double> x, std::span<const float> y, std::size_t n_out,
               std::span<double> out_x, std::span<float> out_y);

// The buckets m4_gather cuts n points into for n_out of them (n > n_out > 0), so that a builder
// can gather them piece by piece, each piece while its points are fresh in the cache: together
// the pieces write what m4_gather writes.
class M4Buckets {
 public:
  M4Buckets(std::size_t n, std::size_t n_out);

  std::size_t count() const { return buckets_; }
  // The buckets [first, end) whose points all lie in points [first_point, end_point).
  std::pair<std::size_t, std::size_t> within(std::size_t first_point, std::size_t end_point) const;
  // The chosen points of buckets [first, end) of (x, y) into out_x and out_y, which hold all
  // n_out of them.
  void gather(std::span<const double> x, std::span<const float> y, std::size_t first,
              std::size_t end, std::span<double> out_x, std::span<float> out_y) const;
  // Where the chosen points of bucket b start in the output (n_out for b = count()).
  std::size_t offset(std::size_t b) const {
    return b < first_quotas_.size() ? first_offsets_[b] : base_ * b + extra_;
  }

 private:
  std::size_t start(std::size_t b) const;
  // How many points bucket b gives.
  std::size_t quota(std::size_t b) const {
    return b < first_quotas_.size() ? first_quotas_[b] : base_;
  }

  std::size_t n_;
  std::size_t buckets_;
  std::size_t base_;
  std::size_t extra_;
  // The buckets that take more than `base_` points come first: their quotas and offsets.
  std::vector<std::size_t> first_quotas_;
  std::vector<std::size_t> first_offsets_{0};
};

// The lowest and highest point of every block of `block` points of a level's Y, so that the
// extremes of a long run of points cost a look per block instead of one per point. Each
// block keeps its extreme values beside their places, so that a look reads one small entry
// instead of the level's Y.
class Extrema {
 public:
  static constexpr std::size_t block = 64;
  explicit Extrema(std::span<const float> y);
  // The index of a level of `points` points to be filled block by block (fill_blocks), each
  // block once, from any threads at once, before it is read.
  static Extrema unfilled(std::size_t points);

  std::size_t block_count() const { return blocks_.size(); }
  // Indexes blocks [first, end) of `y`, the level of the points the index was made for.
  void fill_blocks(std::span<const float> y, std::size_t first, std::size_t end);

  // Indices of the lowest and the highest of y[first, end) (end > first; the earliest of
  // equal values). `y` is the level the index was built from.
  std::pair<std::size_t, std::size_t> find(std::span<const float> y, std::size_t first,
                                           std::size_t end) const;

 private:
  struct Block {
    float low;
    float high;
    std::uint8_t low_at;  // offsets in the block
    std::uint8_t high_at;
  };
  Extrema() = default;

  std::vector<Block> blocks_;
};

// A view's pixel columns: column c covers [anchor + c * width, anchor + (c + 1) * width).
struct Columns {
  double anchor = 0.0;
  double width = 0.0;
};

// The M4 points of `level` in [lo, hi], one bucket per column of `columns` (columns only
// partly inside [lo, hi] count whole), in ascending order. `extrema`, built from `level`,
// speeds up long columns; without it every point is looked at.
XYPtr m4_columns(const XYData& level, const Extrema* extrema, double lo, double hi,
                 Columns columns);

}  // namespace trazzo::data::downsample
