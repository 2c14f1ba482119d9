#include "data/downsample/minmax_lttb.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trazzo::data::downsample {
namespace {

// LTTB buckets handled in one sequential run. Segments run in parallel; each starts from the
// mean of the bucket before it instead of the point chosen there, so the result depends on
// this constant only, never on the number of threads.
constexpr std::size_t segment_buckets = std::size_t{1} << 16;
// Fewest min-max bins handled by one parallel task.
constexpr std::size_t bins_grain = 16;
constexpr std::size_t no_index = std::numeric_limits<std::size_t>::max();

// First index of bucket b when the points [1, n - 1) are split into `buckets` buckets.
std::size_t bucket_start(std::size_t b, std::size_t n, std::size_t buckets) {
  return 1 + static_cast<std::size_t>(static_cast<unsigned __int128>(b) * (n - 2) / buckets);
}

// bucket_start for b, b + 1, ... without a division per bucket.
class BucketStarts {
 public:
  BucketStarts(std::size_t b, std::size_t n, std::size_t buckets)
      : buckets_(buckets), step_((n - 2) / buckets), step_rest_((n - 2) % buckets) {
    const auto product = static_cast<unsigned __int128>(b) * (n - 2);
    quotient_ = static_cast<std::size_t>(product / buckets);
    rest_ = static_cast<std::size_t>(product % buckets);
  }
  std::size_t value() const { return 1 + quotient_; }
  void advance() {
    quotient_ += step_;
    rest_ += step_rest_;
    if (rest_ >= buckets_) {
      rest_ -= buckets_;
      ++quotient_;
    }
  }

 private:
  std::size_t buckets_;
  std::size_t step_;
  std::size_t step_rest_;
  std::size_t quotient_;
  std::size_t rest_;
};

struct Point {
  double x;
  double y;
};

// Mean of the points [begin, end); NaN Y values are left out of the Y mean (a second,
// slower pass, taken only when the plain sum is NaN).
template <class Y>
Point mean_of(std::span<const double> x, std::span<const Y> y, std::size_t begin, std::size_t end) {
  double sum_x = 0.0;
  double sum_y = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    sum_x += x[i];
    sum_y += static_cast<double>(y[i]);
  }
  const auto count = static_cast<double>(end - begin);
  if (!std::isnan(sum_y)) return {sum_x / count, sum_y / count};
  sum_y = 0.0;
  std::size_t y_count = 0;
  for (std::size_t i = begin; i < end; ++i) {
    const double v = static_cast<double>(y[i]);
    if (!std::isnan(v)) {
      sum_y += v;
      ++y_count;
    }
  }
  return {sum_x / count, y_count ? sum_y / static_cast<double>(y_count)
                                 : std::numeric_limits<double>::quiet_NaN()};
}

// Largest-Triangle-Three-Buckets over all of (x, y); needs 3 <= n_out < x.size(). Calls
// emit(slot, index) once for each of the n_out output slots.
template <class Y, class Emit>
void lttb(std::span<const double> x, std::span<const Y> y, std::size_t n_out, const Emit& emit) {
  const std::size_t n = x.size();
  const std::size_t buckets = n_out - 2;
  emit(0, 0);
  emit(n_out - 1, n - 1);

  auto run_segment = [&](std::size_t segment) {
    const std::size_t first = segment * segment_buckets;
    const std::size_t last = std::min(first + segment_buckets, buckets);
    Point anchor = first == 0 ? Point{x[0], static_cast<double>(y[0])}
                              : mean_of(x, y, bucket_start(first - 1, n, buckets),
                                        bucket_start(first, n, buckets));
    BucketStarts begin(first, n, buckets);
    BucketStarts end(first + 1, n, buckets);
    BucketStarts after_next(first + 2, n, buckets);
    for (std::size_t b = first; b < last; ++b) {
      const Point next = b + 1 < buckets ? mean_of(x, y, end.value(), after_next.value())
                                         : Point{x[n - 1], static_cast<double>(y[n - 1])};
      std::size_t best = begin.value();
      double best_area = -1.0;
      for (std::size_t i = begin.value(); i < end.value(); ++i) {
        // Twice the triangle's area; NaN never compares greater, so NaN points are passed over.
        const double area = std::abs((anchor.x - next.x) * (static_cast<double>(y[i]) - anchor.y) -
                                     (anchor.x - x[i]) * (next.y - anchor.y));
        if (area > best_area) {
          best_area = area;
          best = i;
        }
      }
      emit(b + 1, best);
      anchor = {x[best], static_cast<double>(y[best])};
      begin.advance();
      end.advance();
      after_next.advance();
    }
  };

  const std::size_t segments = (buckets + segment_buckets - 1) / segment_buckets;
  if (segments == 1) {
    run_segment(0);
  } else {
    tbb::parallel_for(std::size_t{0}, segments, run_segment);
  }
}

// Indices of the smallest and largest Y in each of `bins` bins of the points [1, n - 1),
// ascending, with the first and the last point around them. Bins have equal X width, or
// equal point counts when the X range is not a finite positive span. NaN Y values are
// never picked; a bin without a number contributes nothing.
template <class Y>
std::vector<std::size_t> minmax_preselect(std::span<const double> x, std::span<const Y> y,
                                          std::size_t bins) {
  const std::size_t n = x.size();
  const double lo = x[1];
  const double hi = x[n - 2];
  const bool by_x = std::isfinite(lo) && std::isfinite(hi) && hi > lo;
  auto edge = [&](std::size_t k) -> std::size_t {
    if (k == 0) return 1;
    if (k >= bins) return n - 1;
    if (!by_x) return bucket_start(k, n, bins);
    const double bound = lo + (hi - lo) * (static_cast<double>(k) / static_cast<double>(bins));
    return static_cast<std::size_t>(std::lower_bound(x.begin() + 1, x.begin() + (n - 1), bound) -
                                    x.begin());
  };

  std::vector<std::size_t> slots(2 * bins, no_index);
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bins, bins_grain),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      std::size_t begin = edge(r.begin());
                      for (std::size_t b = r.begin(); b < r.end(); ++b) {
                        const std::size_t end = std::max(begin, edge(b + 1));
                        std::size_t low = no_index;
                        std::size_t high = no_index;
                        for (std::size_t i = begin; i < end; ++i) {
                          const double v = static_cast<double>(y[i]);
                          if (std::isnan(v)) continue;
                          if (low == no_index || v < static_cast<double>(y[low])) low = i;
                          if (high == no_index || v > static_cast<double>(y[high])) high = i;
                        }
                        if (low != no_index) {
                          slots[2 * b] = std::min(low, high);
                          if (high != low) slots[2 * b + 1] = std::max(low, high);
                        }
                        begin = end;
                      }
                    });

  std::vector<std::size_t> chosen;
  chosen.reserve(2 * bins + 2);
  chosen.push_back(0);
  for (std::size_t i : slots) {
    if (i != no_index) chosen.push_back(i);
  }
  chosen.push_back(n - 1);
  return chosen;
}

// Runs the whole choice, calling emit(slot, index) for every chosen point.
template <class Y, class Emit>
void choose(std::span<const double> x, std::span<const Y> y, std::size_t n_out,
            std::size_t minmax_ratio, const Emit& emit) {
  if (x.size() != y.size()) throw std::invalid_argument("MinMaxLTTB: x and y differ in length");
  const std::size_t n = x.size();
  if (n <= n_out) {
    for (std::size_t i = 0; i < n; ++i) emit(i, i);
    return;
  }
  if (n_out < 3) {
    if (n_out >= 1) emit(0, 0);
    if (n_out == 2) emit(1, n - 1);
    return;
  }
  if (minmax_ratio > 0 && n / n_out > minmax_ratio) {
    const std::vector<std::size_t> candidates = minmax_preselect(x, y, n_out * minmax_ratio / 2);
    // Sparse X can leave so many bins empty that too few candidates remain; LTTB over all
    // points then still gives the exact count.
    if (candidates.size() > n_out) {
      std::vector<double> cx(candidates.size());
      std::vector<Y> cy(candidates.size());
      for (std::size_t i = 0; i < candidates.size(); ++i) {
        cx[i] = x[candidates[i]];
        cy[i] = y[candidates[i]];
      }
      lttb(std::span<const double>(cx), std::span<const Y>(cy), n_out,
           [&](std::size_t slot, std::size_t i) { emit(slot, candidates[i]); });
      return;
    }
  }
  lttb(x, y, n_out, emit);
}

}  // namespace

template <class Y>
std::vector<std::size_t> minmax_lttb(std::span<const double> x, std::span<const Y> y,
                                     std::size_t n_out, std::size_t minmax_ratio) {
  std::vector<std::size_t> indices(std::min(x.size(), n_out));
  choose(x, y, n_out, minmax_ratio, [&](std::size_t slot, std::size_t i) { indices[slot] = i; });
  return indices;
}

template <class Y>
void minmax_lttb_gather(std::span<const double> x, std::span<const Y> y, std::size_t n_out,
                        std::span<double> out_x, std::span<Y> out_y, std::size_t minmax_ratio) {
  const std::size_t count = std::min(x.size(), n_out);
  if (out_x.size() != count || out_y.size() != count) {
    throw std::invalid_argument("MinMaxLTTB: output size does not match the point count");
  }
  choose(x, y, n_out, minmax_ratio, [&](std::size_t slot, std::size_t i) {
    out_x[slot] = x[i];
    out_y[slot] = y[i];
  });
}

template std::vector<std::size_t> minmax_lttb<float>(std::span<const double>,
                                                     std::span<const float>, std::size_t,
                                                     std::size_t);
template std::vector<std::size_t> minmax_lttb<double>(std::span<const double>,
                                                      std::span<const double>, std::size_t,
                                                      std::size_t);
template void minmax_lttb_gather<float>(std::span<const double>, std::span<const float>,
                                        std::size_t, std::span<double>, std::span<float>,
                                        std::size_t);
template void minmax_lttb_gather<double>(std::span<const double>, std::span<const double>,
                                         std::size_t, std::span<double>, std::span<double>,
                                         std::size_t);

}  // namespace trazzo::data::downsample
