#include "data/downsample/m4.hpp"

#include <algorithm>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trazzo::data::downsample {
namespace {

// Fewest buckets handled by one parallel task.
constexpr std::size_t buckets_grain = 1024;

// First point of bucket b of `buckets` over n points.
std::size_t bucket_start(std::size_t b, std::size_t n, std::size_t buckets) {
  return static_cast<std::size_t>(static_cast<unsigned __int128>(b) * n / buckets);
}

// `quota` points of [first, end) (quota <= end - first): the M4 picks first, then evenly
// spread others, ascending. Returns how many were written (quota).
std::size_t bucket_points(std::span<const float> y, std::size_t first, std::size_t end,
                          std::size_t quota, std::size_t* out) {
  std::array<std::size_t, 4> picks{};
  std::size_t n = m4_picks(
      first, end, [&](std::size_t i) { return y[i]; }, picks);
  if (quota < n) {
    // Fewer than four wanted: the extremes first, then the ends.
    std::size_t lo = first, hi = first;
    for (std::size_t i = first + 1; i < end; ++i) {
      if (y[i] < y[lo]) lo = i;
      if (y[i] > y[hi]) hi = i;
    }
    std::size_t kept = 0;
    for (std::size_t i : {lo, hi, first, end - 1}) {
      if (kept < quota && std::find(out, out + kept, i) == out + kept) out[kept++] = i;
    }
    std::sort(out, out + kept);
    return kept;
  }
  std::copy_n(picks.begin(), n, out);
  // Top up with points spread over the bucket, skipping those already kept.
  const std::size_t size = end - first;
  for (std::size_t k = 1; n < quota && k <= quota; ++k) {
    const std::size_t candidate = first + k * size / (quota + 1);
    if (std::find(out, out + n, candidate) == out + n) out[n++] = candidate;
  }
  for (std::size_t i = first; n < quota && i < end; ++i) {
    if (std::find(out, out + n, i) == out + n) out[n++] = i;
  }
  std::sort(out, out + n);
  return n;
}

}  // namespace

void m4_gather(std::span<const double> x, std::span<const float> y, std::size_t n_out,
               std::span<double> out_x, std::span<float> out_y) {
  const std::size_t n = x.size();
  if (n <= n_out) {
    std::copy(x.begin(), x.end(), out_x.begin());
    std::copy(y.begin(), y.end(), out_y.begin());
    return;
  }
  if (n_out == 0) return;
  // Every bucket holds more than four points (n > n_out >= 4 * buckets). The buckets that
  // take a fifth point are the first ones with room for it.
  const std::size_t buckets = std::max<std::size_t>(1, n_out / 4);
  const std::size_t base = n_out < 4 ? n_out : 4;
  std::vector<std::size_t> quota(buckets, base);
  for (std::size_t b = 0, extra = n_out - base * buckets; extra > 0 && b < buckets; ++b) {
    const std::size_t room =
        bucket_start(b + 1, n, buckets) - bucket_start(b, n, buckets) - quota[b];
    const std::size_t add = std::min(room, extra);
    quota[b] += add;
    extra -= add;
  }
  std::vector<std::size_t> offset(buckets + 1, 0);
  for (std::size_t b = 0; b < buckets; ++b) offset[b + 1] = offset[b] + quota[b];
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buckets, buckets_grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::vector<std::size_t> chosen;
                      for (std::size_t b = r.begin(); b < r.end(); ++b) {
                        chosen.resize(quota[b]);
                        bucket_points(y, bucket_start(b, n, buckets),
                                      bucket_start(b + 1, n, buckets), quota[b], chosen.data());
                        for (std::size_t k = 0; k < quota[b]; ++k) {
                          out_x[offset[b] + k] = x[chosen[k]];
                          out_y[offset[b] + k] = y[chosen[k]];
                        }
                      }
                    });
}

Extrema::Extrema(std::span<const float> y) {
  const std::size_t blocks = y.size() / block;  // a last, partial block is scanned
  lowest_.resize(blocks);
  highest_.resize(blocks);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, blocks, 1024),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t b = r.begin(); b < r.end(); ++b) {
                        std::size_t lo = b * block, hi = lo;
                        for (std::size_t i = lo + 1; i < (b + 1) * block; ++i) {
                          if (y[i] < y[lo]) lo = i;
                          if (y[i] > y[hi]) hi = i;
                        }
                        lowest_[b] = lo;
                        highest_[b] = hi;
                      }
                    });
}

std::pair<std::size_t, std::size_t> Extrema::find(std::span<const float> y, std::size_t first,
                                                  std::size_t end) const {
  std::size_t lo = first, hi = first;
  const auto visit = [&](std::size_t low, std::size_t high) {
    if (y[low] < y[lo]) lo = low;
    if (y[high] > y[hi]) hi = high;
  };
  std::size_t i = first + 1;
  for (; i < end && i % block != 0; ++i) visit(i, i);
  for (; i + block <= end && i / block < lowest_.size(); i += block)
    visit(lowest_[i / block], highest_[i / block]);
  for (; i < end; ++i) visit(i, i);
  return {lo, hi};
}

XYPtr m4_columns(const XYData& level, const Extrema* extrema, double lo, double hi,
                 Columns columns) {
  const auto x = level.x();
  const auto y = level.y();
  std::vector<double> out_x;
  std::vector<float> out_y;
  if (level.empty() || !(hi >= lo) || !(columns.width > 0) || !std::isfinite(columns.anchor)) {
    return std::make_shared<XYData>(0);
  }
  const double first_column = std::floor((lo - columns.anchor) / columns.width);
  const double last_column = std::floor((hi - columns.anchor) / columns.width);
  const auto edge = [&](double c) { return columns.anchor + c * columns.width; };
  std::size_t start = static_cast<std::size_t>(
      std::lower_bound(x.begin(), x.end(), edge(first_column)) - x.begin());
  const std::size_t stop = static_cast<std::size_t>(
      std::lower_bound(x.begin(), x.end(), edge(last_column + 1)) - x.begin());
  out_x.reserve(std::min<std::size_t>(
      stop - start, 4 * static_cast<std::size_t>(last_column - first_column + 1)));
  out_y.reserve(out_x.capacity());
  std::array<std::size_t, 4> picks{};
  for (double c = first_column; start < stop; ++c) {
    // Columns without points are skipped in one step.
    if (x[start] >= edge(c + 1)) c = std::floor((x[start] - columns.anchor) / columns.width);
    const double right = edge(c + 1);
    const auto end_it =
        std::lower_bound(x.begin() + static_cast<std::ptrdiff_t>(start), x.begin() + stop, right);
    std::size_t end = static_cast<std::size_t>(end_it - x.begin());
    if (end == start)
      end = start + 1;  // rounding put the point at the edge: it goes with this column
    std::size_t n = 0;
    if (extrema && end - start > 2 * Extrema::block) {
      const auto [low, high] = extrema->find(y, start, end);
      for (std::size_t i : {start, std::min(low, high), std::max(low, high), end - 1}) {
        if (n == 0 || picks[n - 1] != i) picks[n++] = i;
      }
    } else {
      n = m4_picks(
          start, end, [&](std::size_t i) { return y[i]; }, picks);
    }
    for (std::size_t k = 0; k < n; ++k) {
      out_x.push_back(x[picks[k]]);
      out_y.push_back(y[picks[k]]);
    }
    start = end;
  }
  auto result = std::make_shared<XYData>(out_x.size());
  std::copy(out_x.begin(), out_x.end(), result->x().begin());
  std::copy(out_y.begin(), out_y.end(), result->y().begin());
  return result;
}

}  // namespace trazzo::data::downsample
