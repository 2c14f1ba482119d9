#include "data/downsample/m4.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trazzo::data::downsample {
namespace {

// Fewest points handled by one parallel task: the halving's small buckets go many to a task,
// a preview's long ones few, so that a preview of millions of points is read in parallel too.
constexpr std::size_t points_grain = std::size_t{1} << 15;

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

// bucket_points with a quota of four, the halving's common case, without its divisions and
// searches: the M4 picks topped up with the spread points in the same order, ascending.
// False where that does not give four points; bucket_points then decides.
bool four_points(std::span<const float> y, std::size_t first, std::size_t end,
                 std::array<std::size_t, 4>& picks) {
  std::size_t n = m4_picks(
      first, end, [&](std::size_t i) { return y[i]; }, picks);
  const std::size_t size = end - first;
  for (std::size_t k = 1; n < 4 && k <= 4; ++k) {
    const std::size_t candidate = first + k * size / 5;
    bool kept = false;
    for (std::size_t j = 0; j < n; ++j) kept = kept || picks[j] == candidate;
    if (kept) continue;
    // Inserted in order: the picks stay ascending.
    std::size_t at = n++;
    for (; at > 0 && picks[at - 1] > candidate; --at) picks[at] = picks[at - 1];
    picks[at] = candidate;
  }
  return n == 4;
}

// Largest bucket that four_of_short_bucket takes: its kept places are the bits of one word.
constexpr std::size_t short_bucket_points = 64;

using Places = std::uint64_t;  // places in a short bucket, one bit each

constexpr Places place_bit(std::size_t place) { return Places{1} << place; }

// The lowest set bit of `places` alone (none of none).
constexpr Places first_of(Places places) { return places & (Places{0} - places); }

// The places of the earliest lowest and the earliest highest of y[0, size) (1 <= size <=
// short_bucket_points); a NaN is passed over unless it comes first.
std::pair<std::size_t, std::size_t> extremes_one_by_one(const float* y, std::size_t size) {
  std::size_t lo = 0, hi = 0;
  float low = y[0], high = y[0];
  for (std::size_t i = 1; i < size; ++i) {
    const float value = y[i];
    const bool lower = value < low;
    const bool higher = value > high;
    lo = lower ? i : lo;
    low = lower ? value : low;
    hi = higher ? i : hi;
    high = higher ? value : high;
  }
  return {lo, hi};
}

#if defined(__SSE2__) || defined(_M_X64)
// extremes_one_by_one four values at a time: the extremes first, then the places that hold
// them, so that no step waits on the comparison of the value before it. The last four values
// are read where fewer than four are left: a value seen twice changes neither.
std::pair<std::size_t, std::size_t> extremes(const float* y, std::size_t size) {
  if (size < 4) return extremes_one_by_one(y, size);
  const auto four_at = [&](std::size_t i) { return std::min(i, size - 4); };
  __m128 low = _mm_loadu_ps(y);
  __m128 high = low;
  __m128 nan = _mm_cmpunord_ps(low, low);
  for (std::size_t i = 4; i < size; i += 4) {
    const __m128 four = _mm_loadu_ps(y + four_at(i));
    low = _mm_min_ps(low, four);
    high = _mm_max_ps(high, four);
    nan = _mm_or_ps(nan, _mm_cmpunord_ps(four, four));
  }
  // Where a NaN takes part, the order of the comparisons decides.
  if (_mm_movemask_ps(nan) != 0) return extremes_one_by_one(y, size);
  // Every lane the lowest (the highest) of all.
  low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(2, 3, 0, 1)));
  low = _mm_min_ps(low, _mm_shuffle_ps(low, low, _MM_SHUFFLE(1, 0, 3, 2)));
  high = _mm_max_ps(high, _mm_shuffle_ps(high, high, _MM_SHUFFLE(2, 3, 0, 1)));
  high = _mm_max_ps(high, _mm_shuffle_ps(high, high, _MM_SHUFFLE(1, 0, 3, 2)));
  Places lows = 0, highs = 0;
  for (std::size_t i = 0; i < size; i += 4) {
    const __m128 four = _mm_loadu_ps(y + four_at(i));
    lows |= static_cast<Places>(_mm_movemask_ps(_mm_cmpeq_ps(four, low))) << four_at(i);
    highs |= static_cast<Places>(_mm_movemask_ps(_mm_cmpeq_ps(four, high))) << four_at(i);
  }
  return {static_cast<std::size_t>(std::countr_zero(lows)),
          static_cast<std::size_t>(std::countr_zero(highs))};
}
#else
std::pair<std::size_t, std::size_t> extremes(const float* y, std::size_t size) {
  return extremes_one_by_one(y, size);
}
#endif

// The places k * size / 5 (k = 1..4, ascending and apart for size >= 4) inside a bucket of
// `size` points that top up its picks.
constexpr Places spread_places(std::size_t size) {
  Places places = 0;
  for (std::size_t k = 1; k <= 4; ++k) places |= place_bit(k * size / 5);
  return places;
}

// The four places four_points keeps of a bucket of `size` points (4 <= size <=
// short_bucket_points) whose earliest lowest and highest are at `lowest` and `highest`,
// `spread` being spread_places(size). They are bits of one word, so that the top-up needs
// neither a search nor a sort.
constexpr Places kept_places(std::size_t lowest, std::size_t highest, std::size_t size,
                             Places spread) {
  const Places low = place_bit(lowest), high = place_bit(highest);
  const Places ends = 1 | place_bit(size - 1);
  const std::size_t count = 2 + ((low & ends) == 0) + ((high & (ends | low)) == 0);
  const Places kept = ends | low | high;
  // The spread places not kept yet, in their order: as many as are missing from four.
  Places spare = spread & ~kept;
  const Places first_spare = first_of(spare);
  spare &= spare - 1;
  return kept | (count < 4 ? first_spare : 0) | (count < 3 ? first_of(spare) : 0);
}

using Picks = std::uint32_t;  // four places in a short bucket, one a byte, the first lowest

// The four places of `kept` (four bits) as picks.
constexpr Picks picks_of(Places kept) {
  Picks picks = 0;
  for (unsigned k = 0; k < 4; ++k) {
    picks |= static_cast<Picks>(std::countr_zero(kept)) << (8 * k);
    kept &= kept - 1;
  }
  return picks;
}

// four_points for a bucket of y[0, size) with 4 <= size <= short_bucket_points, `spread`
// being spread_places(size): the halving's buckets of about eight points.
Picks four_of_short_bucket(const float* y, std::size_t size, Places spread) {
  const auto [lowest, highest] = extremes(y, size);
  return picks_of(kept_places(lowest, highest, size, spread));
}

// The picks of a bucket of eight points by the places of its lowest and highest (8 * lowest +
// highest): the halving's usual bucket looks them up, where working them out took branches on
// the values that the processor mostly guessed wrong.
constexpr auto eight_point_picks = [] {
  std::array<Picks, 64> picks{};
  for (std::size_t lowest = 0; lowest < 8; ++lowest) {
    for (std::size_t highest = 0; highest < 8; ++highest) {
      picks[8 * lowest + highest] = picks_of(kept_places(lowest, highest, 8, spread_places(8)));
    }
  }
  return picks;
}();

// four_of_short_bucket of eight points, at a size the compiler knows.
Picks four_of_eight(const float* y) {
  const auto [lowest, highest] = extremes(y, 8);
  return eight_point_picks[8 * lowest + highest];
}

// std::lower_bound over x[first, last), searched outwards from `first`: a column's end lies
// near its start, and the search stays in memory that was just read.
std::size_t lower_bound_from(std::span<const double> x, std::size_t first, std::size_t last,
                             double value) {
  std::size_t below = first;  // every point before `below` is less than value
  std::size_t step = 1;
  while (below + step < last && x[below + step - 1] < value) {
    below += step;
    step *= 2;
  }
  const auto begin = x.begin();
  return static_cast<std::size_t>(
      std::lower_bound(begin + static_cast<std::ptrdiff_t>(below),
                       begin + static_cast<std::ptrdiff_t>(std::min(below + step, last)), value) -
      begin);
}

}  // namespace

M4Buckets::M4Buckets(std::size_t n, std::size_t n_out)
    : n_(n),
      buckets_(std::max<std::size_t>(1, n_out / 4)),
      base_(n_out < 4 ? n_out : 4),
      extra_(n_out - base_ * buckets_) {
  // Every bucket holds more than four points (n > n_out >= 4 * buckets). The buckets that
  // take a fifth point are the first ones with room for it: their quotas are listed, every
  // later bucket takes `base_`.
  for (std::size_t b = 0, left = extra_; left > 0 && b < buckets_; ++b) {
    const std::size_t room = start(b + 1) - start(b) - base_;
    const std::size_t add = std::min(room, left);
    first_quotas_.push_back(base_ + add);
    first_offsets_.push_back(first_offsets_.back() + base_ + add);
    left -= add;
  }
}

std::size_t M4Buckets::start(std::size_t b) const { return bucket_start(b, n_, buckets_); }

std::pair<std::size_t, std::size_t> M4Buckets::within(std::size_t first_point,
                                                      std::size_t end_point) const {
  using wide = unsigned __int128;
  // The first bucket starting at or after first_point: ceil(first_point * buckets / n); the
  // last ending at or before end_point: start(b + 1) <= end_point.
  const auto first =
      static_cast<std::size_t>((static_cast<wide>(first_point) * buckets_ + n_ - 1) / n_);
  const auto end = std::min<std::size_t>(
      buckets_, static_cast<std::size_t>(((static_cast<wide>(end_point) + 1) * buckets_ - 1) / n_));
  return {std::min(first, buckets_), std::max(first, end)};
}

void M4Buckets::gather(std::span<const double> x, std::span<const float> y, std::size_t first,
                       std::size_t end, std::span<double> out_x, std::span<float> out_y) const {
  // A builder's piece is often empty: it costs no divisions then.
  if (first >= end) return;
  // Bucket b starts at floor(b * n / buckets): from one bucket to the next the start moves by
  // n / buckets, and by one more whenever the carried remainder reaches a whole bucket.
  const std::size_t step = n_ / buckets_;
  const std::size_t remainder = n_ % buckets_;
  std::size_t begin = start(first);
  std::size_t carry =
      static_cast<std::size_t>(static_cast<unsigned __int128>(first) * n_ % buckets_);
  // The end of the next bucket, which starts at `from`: every bucket holds `step` or
  // `step + 1` points.
  const auto stop_of = [&](std::size_t from) {
    carry += remainder;
    if (carry < buckets_) return from + step;
    carry -= buckets_;
    return from + step + 1;
  };
  // Past the buckets of larger quotas every bucket gives `base_` points; where those are four
  // of a short bucket, a loop of their own keeps to the halving's common case.
  const bool short_fours = base_ == 4 && step >= 4 && step + 1 <= short_bucket_points;
  const std::size_t fours_from =
      short_fours ? std::min(std::max(first_quotas_.size(), first), end) : end;
  std::array<std::size_t, 4> picks{};
  std::vector<std::size_t> chosen;
  for (std::size_t b = first; b < fours_from; ++b) {
    const std::size_t stop = stop_of(begin);
    const std::size_t wanted = quota(b);
    const std::size_t at = offset(b);
    const std::size_t* kept = picks.data();
    if (wanted != 4 || !four_points(y, begin, stop, picks)) {
      chosen.resize(wanted);
      bucket_points(y, begin, stop, wanted, chosen.data());
      kept = chosen.data();
    }
    for (std::size_t k = 0; k < wanted; ++k) {
      out_x[at + k] = x[kept[k]];
      out_y[at + k] = y[kept[k]];
    }
    begin = stop;
  }
  if (fours_from == end) return;
  const std::array<Places, 2> spread{spread_places(step), spread_places(step + 1)};
  double* to_x = out_x.data() + offset(fours_from);
  float* to_y = out_y.data() + offset(fours_from);
  for (std::size_t b = fours_from; b < end; ++b) {
    const std::size_t stop = stop_of(begin);
    const std::size_t size = stop - begin;
    Picks picks = size == 8 ? four_of_eight(y.data() + begin)
                            : four_of_short_bucket(y.data() + begin, size, spread[size - step]);
    for (std::size_t k = 0; k < 4; ++k, picks >>= 8) {
      const std::size_t pick = begin + (picks & 0xff);
      *to_x++ = x[pick];
      *to_y++ = y[pick];
    }
    begin = stop;
  }
}

void m4_gather(std::span<const double> x, std::span<const float> y, std::size_t n_out,
               std::span<double> out_x, std::span<float> out_y) {
  const std::size_t n = x.size();
  if (n <= n_out) {
    std::copy(x.begin(), x.end(), out_x.begin());
    std::copy(y.begin(), y.end(), out_y.begin());
    return;
  }
  if (n_out == 0) return;
  const M4Buckets buckets(n, n_out);
  const std::size_t grain = std::max<std::size_t>(1, points_grain / (n / buckets.count()));
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, buckets.count(), grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      buckets.gather(x, y, r.begin(), r.end(), out_x, out_y);
                    });
}

Extrema::Extrema(std::span<const float> y) : Extrema(unfilled(y.size())) {
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, blocks_.size(), 1024),
      [&](const tbb::blocked_range<std::size_t>& r) { fill_blocks(y, r.begin(), r.end()); });
}

Extrema Extrema::unfilled(std::size_t points) {
  Extrema extrema;
  extrema.blocks_.resize(points / block);  // a last, partial block is scanned
  return extrema;
}

void Extrema::fill_blocks(std::span<const float> y, std::size_t first, std::size_t end) {
  for (std::size_t b = first; b < end; ++b) {
    const float* values = y.data() + b * block;
    Block entry{values[0], values[0], 0, 0};
    for (std::uint8_t i = 1; i < block; ++i) {
      if (values[i] < entry.low) entry.low = values[i], entry.low_at = i;
      if (values[i] > entry.high) entry.high = values[i], entry.high_at = i;
    }
    blocks_[b] = entry;
  }
}

std::pair<std::size_t, std::size_t> Extrema::find(std::span<const float> y, std::size_t first,
                                                  std::size_t end) const {
  std::size_t lo = first, hi = first;
  float low = y[first], high = low;
  const auto visit = [&](std::size_t i) {
    if (y[i] < low) lo = i, low = y[i];
    if (y[i] > high) hi = i, high = y[i];
  };
  std::size_t i = first + 1;
  for (; i < end && i % block != 0; ++i) visit(i);
  for (; i + block <= end && i / block < blocks_.size(); i += block) {
    const Block& entry = blocks_[i / block];
    if (entry.low < low) lo = i + entry.low_at, low = entry.low;
    if (entry.high > high) hi = i + entry.high_at, high = entry.high;
  }
  for (; i < end; ++i) visit(i);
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
    std::size_t end = lower_bound_from(x, start, stop, right);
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
