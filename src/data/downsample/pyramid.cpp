#include "data/downsample/pyramid.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "core/logging.hpp"
#include "data/downsample/m4.hpp"
#include "platform/memory.hpp"

namespace trazzo::data::downsample {
namespace {

// Points per parallel task when level 0 is cleaned or a level is mapped.
constexpr std::size_t chunk_points = std::size_t{1} << 16;

std::size_t chunk_count(std::size_t n) { return (n + chunk_points - 1) / chunk_points; }

struct ChunkScan {
  std::size_t valid = 0;
  double first_x = 0.0;
  double last_x = 0.0;
  bool ascending = true;
};

bool is_valid(double x, float y) { return !std::isnan(x) && !std::isnan(y); }

// Sorts the points by X, keeping the order of points with equal X.
void sort_by_x(XYData& level) {
  std::vector<std::size_t> order(level.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const auto x = level.x();
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return x[a] < x[b]; });
  const XYData unsorted(level);
  for (std::size_t i = 0; i < order.size(); ++i) {
    level.x()[i] = unsorted.x()[order[i]];
    level.y()[i] = unsorted.y()[order[i]];
  }
}

// Points [first, end) of a fresh level, about to be filled by this thread: their pages are
// made at once rather than one fault at a time, and by the threads that fill them.
void prefault(XYData& level, std::size_t first, std::size_t end) {
  platform::prefault_for_writing(level.x().data() + first, (end - first) * sizeof(double));
  platform::prefault_for_writing(level.y().data() + first, (end - first) * sizeof(float));
}

// The size of the level halved from one of `size` points.
std::size_t halving_target(std::size_t size, std::size_t downsample_amount) {
  return std::max(size / 2, downsample_amount);
}

// Level 0 and, where the same pass could make them, the levels above it.
struct CleanLevels {
  XYPtr finest;
  std::vector<XYPtr> coarser;  // empty where the pass could not make them
};

// The levels above a clean level 0 of `points` points, down to the downsample amount, made
// chunk by chunk of level 0: each chunk gathers the buckets of every level that lie inside
// what it made of the level below, as soon as it has made it, while those points are still
// in the cache; the chunks may run on any threads at once. Afterwards `gather_across_chunks`
// gathers the few buckets across the chunks' edges. Together they write what halving level
// by level with m4_gather writes.
class ChunkedHalvings {
 public:
  ChunkedHalvings(std::size_t points, std::size_t downsample_amount)
      : gathered_(chunk_count(points)) {
    for (std::size_t size = points; downsample_amount > 0 && size > downsample_amount;) {
      const std::size_t target = halving_target(size, downsample_amount);
      halvings_.emplace_back(size, target);
      coarser_.push_back(std::make_shared<XYData>(target));
      size = target;
    }
    for (auto& chunk : gathered_) chunk.resize(halvings_.size());
  }

  // The buckets of every level inside chunk `c` of `finest`, once the chunk's points of
  // `finest` are in place.
  void gather_in_chunk(const XYData& finest, std::size_t c) {
    const std::size_t first = c * chunk_points;
    const std::size_t end = std::min(finest.size(), first + chunk_points);
    const XYData* below = &finest;
    std::size_t from_point = first, end_point = end;
    for (std::size_t k = 0; k < halvings_.size() && from_point < end_point; ++k) {
      const auto [from, to] = halvings_[k].within(from_point, end_point);
      prefault(*coarser_[k], halvings_[k].offset(from), halvings_[k].offset(to));
      halvings_[k].gather(below->x(), below->y(), from, to, coarser_[k]->x(), coarser_[k]->y());
      gathered_[c][k] = {from, to};
      from_point = halvings_[k].offset(from);
      end_point = halvings_[k].offset(to);
      below = coarser_[k].get();
    }
  }

  // Level by level, the buckets that no chunk held whole; then the levels, finest first.
  std::vector<XYPtr> gather_across_chunks(const XYData& finest) {
    const XYData* below = &finest;
    for (std::size_t k = 0; k < halvings_.size(); ++k) {
      XYData& out = *coarser_[k];
      std::size_t done = 0;
      for (const auto& chunk : gathered_) {
        halvings_[k].gather(below->x(), below->y(), done, chunk[k].first, out.x(), out.y());
        done = std::max(done, chunk[k].second);
      }
      halvings_[k].gather(below->x(), below->y(), done, halvings_[k].count(), out.x(), out.y());
      below = &out;
    }
    return {coarser_.begin(), coarser_.end()};
  }

 private:
  std::vector<M4Buckets> halvings_;
  std::vector<std::shared_ptr<XYData>> coarser_;
  // Per chunk and level, the buckets the chunk gathered.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> gathered_;
};

// Level 0: the points whose X and Y are both not NaN, in input order (sorted by X when the
// input's X is not ascending). Each chunk is copied in parallel to where it would start
// without NaN points; only when NaN points were dropped are the chunks packed together.
// Each chunk also gathers its buckets of the levels above as if no point were dropped: where
// none was and X ascends, the levels above cost no pass of their own over the levels below.
CleanLevels clean_levels(std::span<const double> x, std::span<const float> y,
                         std::size_t downsample_amount) {
  const std::size_t chunks = chunk_count(x.size());
  std::vector<ChunkScan> scans(chunks);
  auto copied = std::make_shared<XYData>(x.size());
  ChunkedHalvings halvings(x.size(), downsample_amount);
  tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
    ChunkScan& scan = scans[c];
    const std::size_t first = c * chunk_points;
    const std::size_t end = std::min(x.size(), first + chunk_points);
    double* out_x = copied->x().data() + first;
    float* out_y = copied->y().data() + first;
    prefault(*copied, first, end);
    for (std::size_t i = first; i < end; ++i) {
      if (!is_valid(x[i], y[i])) continue;
      if (scan.valid == 0) {
        scan.first_x = x[i];
      } else if (x[i] < scan.last_x) {
        scan.ascending = false;
      }
      scan.last_x = x[i];
      out_x[scan.valid] = x[i];
      out_y[scan.valid] = y[i];
      ++scan.valid;
    }
    if (scan.valid == end - first && scan.ascending) halvings.gather_in_chunk(*copied, c);
  });

  std::vector<std::size_t> offsets(chunks + 1, 0);
  bool ascending = true;
  const ChunkScan* previous = nullptr;
  for (std::size_t c = 0; c < chunks; ++c) {
    offsets[c + 1] = offsets[c] + scans[c].valid;
    if (scans[c].valid == 0) continue;
    ascending =
        ascending && scans[c].ascending && (!previous || previous->last_x <= scans[c].first_x);
    previous = &scans[c];
  }

  std::shared_ptr<XYData> level = copied;
  const bool packed = offsets.back() != x.size();
  if (packed) {
    level = std::make_shared<XYData>(offsets.back());
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t c) {
      const std::size_t from = c * chunk_points;
      std::copy_n(copied->x().begin() + from, scans[c].valid, level->x().begin() + offsets[c]);
      std::copy_n(copied->y().begin() + from, scans[c].valid, level->y().begin() + offsets[c]);
    });
  }
  if (!ascending) sort_by_x(*level);
  if (packed || !ascending) return {level, {}};
  return {level, halvings.gather_across_chunks(*level)};
}

XYPtr halve(const XYData& level, std::size_t target) {
  auto next = std::make_shared<XYData>(std::min(level.size(), target));
  m4_gather(level.x(), level.y(), target, next->x(), next->y());
  return next;
}

// The pyramid over level 0 and the levels above it that are made already, with the index of
// level 0 where one is made already.
Pyramid build_levels(CleanLevels made, std::size_t downsample_amount,
                     std::shared_ptr<const Extrema> extrema = nullptr) {
  if (downsample_amount == 0) throw std::invalid_argument("the downsample amount must be positive");
  Pyramid pyramid;
  pyramid.levels.push_back(std::move(made.finest));
  for (XYPtr& level : made.coarser) pyramid.levels.push_back(std::move(level));
  while (pyramid.coarsest()->size() > downsample_amount) {
    const std::size_t target = halving_target(pyramid.coarsest()->size(), downsample_amount);
    pyramid.levels.push_back(halve(*pyramid.coarsest(), target));
  }
  if (extrema) {
    pyramid.extrema = std::move(extrema);
  } else {
    index_finest(pyramid);
  }
  return pyramid;
}

void log_failure(const std::string& what) {
  core::error_logger().error("Failed to create pyramid: " + what);
}

}  // namespace

struct PyramidPieces::State {
  State(XYPtr level, std::size_t amount)
      : finest(std::move(level)),
        downsample_amount(amount),
        halvings(finest->size(), amount),
        extrema(std::make_shared<Extrema>(Extrema::unfilled(finest->size()))) {}

  XYPtr finest;
  std::size_t downsample_amount;
  ChunkedHalvings halvings;
  std::shared_ptr<Extrema> extrema;
  std::mutex mutex;
  std::optional<std::string> failure;  // the first piece's that failed
};

PyramidPieces::PyramidPieces(XYPtr finest, std::size_t downsample_amount) {
  try {
    if (!finest) throw std::invalid_argument("the series has no points");
    state_ = std::make_unique<State>(std::move(finest), downsample_amount);
  } catch (const std::exception& e) {
    log_failure(e.what());
  }
}

PyramidPieces::~PyramidPieces() = default;

std::size_t PyramidPieces::pieces() const {
  return state_ ? chunk_count(state_->finest->size()) : 0;
}

void PyramidPieces::build(std::size_t piece) noexcept {
  State& state = *state_;
  try {
    state.halvings.gather_in_chunk(*state.finest, piece);
    // A chunk holds whole blocks of the index.
    constexpr std::size_t blocks_per_chunk = chunk_points / Extrema::block;
    state.extrema->fill_blocks(
        state.finest->y(), piece * blocks_per_chunk,
        std::min(state.extrema->block_count(), (piece + 1) * blocks_per_chunk));
  } catch (const std::exception& e) {
    std::lock_guard lock(state.mutex);
    if (!state.failure) state.failure = e.what();
  } catch (...) {
    std::lock_guard lock(state.mutex);
    if (!state.failure) state.failure = "unknown error";
  }
}

Pyramid PyramidPieces::finish() {
  if (!state_) return {};
  State& state = *state_;
  if (state.failure) {
    log_failure(*state.failure);
    return {};
  }
  try {
    auto coarser = state.halvings.gather_across_chunks(*state.finest);
    return build_levels({state.finest, std::move(coarser)}, state.downsample_amount,
                        std::move(state.extrema));
  } catch (const std::exception& e) {
    log_failure(e.what());
  }
  return {};
}

Pyramid build_pyramid(std::span<const double> x, std::span<const float> y,
                      std::size_t downsample_amount) {
  try {
    if (x.size() != y.size()) {
      throw std::invalid_argument("x has " + std::to_string(x.size()) + " values but y has " +
                                  std::to_string(y.size()));
    }
    return build_levels(clean_levels(x, y, downsample_amount), downsample_amount);
  } catch (const std::exception& e) {
    log_failure(e.what());
  } catch (...) {
    log_failure("unknown error");
  }
  return {};
}

Pyramid build_pyramid_over(XYPtr finest, std::size_t downsample_amount) {
  PyramidPieces pieces(std::move(finest), downsample_amount);
  tbb::parallel_for(std::size_t{0}, pieces.pieces(), [&](std::size_t i) { pieces.build(i); });
  return pieces.finish();
}

Pyramid build_pyramid_from_dataframe(const Dataset& dataset, std::string_view column_name,
                                     std::size_t downsample_amount) {
  std::span<const double> x;
  std::vector<float> narrowed;
  std::span<const float> y;
  try {
    x = dataset.column(index_column_name).float64();
    const Column& column = dataset.column(column_name);
    if (column.type() == DataType::Float64) {
      const auto wide = column.float64();
      narrowed.assign(wide.begin(), wide.end());
      y = narrowed;
    } else {
      y = column.float32();
    }
  } catch (const std::exception& e) {
    core::error_logger().error(std::string("Failed to create pyramid from DataFrame: ") + e.what());
    return {};
  }
  return build_pyramid(x, y, downsample_amount);
}

std::vector<Pyramid> build_pyramids(std::span<const PyramidInput> inputs,
                                    std::size_t downsample_amount) {
  std::vector<Pyramid> pyramids(inputs.size());
  tbb::parallel_for(std::size_t{0}, inputs.size(), [&](std::size_t i) {
    pyramids[i] = build_pyramid(inputs[i].x, inputs[i].y, downsample_amount);
  });
  return pyramids;
}

void index_finest(Pyramid& pyramid) {
  pyramid.extrema =
      pyramid.empty() ? nullptr : std::make_shared<const Extrema>(pyramid.finest()->y());
}

std::vector<XYPtr> coarse_levels(const XYData& level, std::size_t smallest) {
  std::vector<XYPtr> levels;
  const XYData* current = &level;
  while (current->size() / 2 >= std::max<std::size_t>(smallest, 3)) {
    try {
      levels.push_back(halve(*current, current->size() / 2));
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Failed to build a coarse level: ") + e.what());
      break;
    }
    current = levels.back().get();
  }
  return levels;
}

XYPtr map_level(const XYData& level, double x_scale, double x_offset, double y_scale,
                double y_offset) {
  const std::size_t n = level.size();
  auto mapped = std::make_shared<XYData>(n);
  const bool reverse = x_scale < 0.0;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, chunk_points),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t i = r.begin(); i < r.end(); ++i) {
                        const std::size_t from = reverse ? n - 1 - i : i;
                        mapped->x()[i] = level.x()[from] * x_scale + x_offset;
                        mapped->y()[i] = static_cast<float>(
                            static_cast<double>(level.y()[from]) * y_scale + y_offset);
                      }
                    });
  return mapped;
}

Pyramid map_pyramid(const Pyramid& pyramid, double x_scale, double x_offset, double y_scale,
                    double y_offset) {
  Pyramid mapped;
  mapped.levels.reserve(pyramid.levels.size());
  for (const XYPtr& level : pyramid.levels) {
    mapped.levels.push_back(map_level(*level, x_scale, x_offset, y_scale, y_offset));
  }
  mapped.gaps = map_gaps(pyramid.gaps, [&](double x) { return x * x_scale + x_offset; });
  index_finest(mapped);
  return mapped;
}

}  // namespace trazzo::data::downsample
