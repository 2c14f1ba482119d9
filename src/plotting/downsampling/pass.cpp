#include "plotting/downsampling/pass.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "data/downsample/view_filter.hpp"

namespace trazzo::plotting::downsampling {

namespace ds = data::downsample;

namespace {

// The coarse levels of every coarsest level some series holds them for, so that series of one
// pyramid build them once. Entries whose levels have gone are swept when the map has doubled
// since the last sweep.
struct SharedCoarseLevels {
  std::mutex mutex;
  std::map<std::weak_ptr<const ds::XYData>, std::weak_ptr<const std::vector<XYPtr>>,
           std::owner_less<>>
      held;
  std::size_t sweep_at = 64;
};

std::shared_ptr<const std::vector<XYPtr>> shared_coarse_levels(const XYPtr& coarsest) {
  static SharedCoarseLevels shared;
  std::lock_guard lock(shared.mutex);
  auto& entry = shared.held[coarsest];
  if (auto levels = entry.lock()) return levels;
  auto levels = std::make_shared<const std::vector<XYPtr>>(ds::coarse_levels(*coarsest));
  entry = levels;
  if (shared.held.size() >= shared.sweep_at) {
    std::erase_if(shared.held, [](const auto& held) { return held.second.expired(); });
    shared.sweep_at = std::max<std::size_t>(64, 2 * shared.held.size());
  }
  return levels;
}

}  // namespace

std::vector<XYPtr> CoarseLevelCache::levels_for(const XYPtr& coarsest) {
  std::lock_guard lock(mutex_);
  if (built_from_ != coarsest || !levels_) {
    levels_ = shared_coarse_levels(coarsest);
    built_from_ = coarsest;
  }
  return *levels_;
}

double clamp_multiplier(double multiplier) { return std::max(0.1, std::min(4.0, multiplier)); }

std::optional<std::pair<double, double>> served_range(const AxisView& x) {
  double scale = x.scale.value_or(0.0);
  if (!std::isfinite(scale)) scale = 0.0;
  const double lo = x.min - view_padding_pixels * scale;
  const double hi = x.max + view_padding_pixels * scale;
  if (!std::isfinite(lo) || !std::isfinite(hi) || lo >= hi) return std::nullopt;
  return std::pair{lo, hi};
}

std::size_t settled_target(const PassSettings& settings, double plot_width_pixels) {
  const double points = plot_width_pixels * 2.0 * settings.ds_mult;
  return std::max<std::size_t>(points > 0 ? static_cast<std::size_t>(points) : 0, 100);
}

std::size_t target_points(const PassSettings& settings, double plot_width_pixels) {
  const std::size_t settled = settled_target(settings, plot_width_pixels);
  if (settings.final || settings.interaction_points <= 0) return settled;
  return std::max<std::size_t>(
      100, std::min(settled, static_cast<std::size_t>(settings.interaction_points)));
}

std::size_t coarse_points(const PassSettings& settings, std::size_t n_lines,
                          double plot_width_pixels,
                          const std::function<bool(std::size_t, std::size_t)>& too_many) {
  if (settings.interaction_points <= 0 ||
      !too_many(n_lines, settled_target(settings, plot_width_pixels)))
    return 0;
  const auto moving = static_cast<std::size_t>(
      2.0 * static_cast<double>(settings.interaction_points) * (1.0 + 2.0 * settings.buffer));
  return std::max<std::size_t>(
      100, std::min(moving, COARSE_TOTAL_POINTS / std::max<std::size_t>(n_lines, 1)));
}

void PassOutput::write(std::uint64_t series_id, XYPtr data) {
  std::lock_guard lock(mutex_);
  writes_.push_back({series_id, std::move(data)});
}

void PassOutput::detail(std::uint64_t series_id, XYPtr data) {
  std::lock_guard lock(mutex_);
  details_.push_back({series_id, std::move(data)});
}

std::vector<SeriesWrite> PassOutput::take_writes() {
  std::lock_guard lock(mutex_);
  return std::exchange(writes_, {});
}

std::vector<SeriesWrite> PassOutput::take_details() {
  std::lock_guard lock(mutex_);
  return std::exchange(details_, {});
}

XYPtr at_level(const Pyramid& pyramid, std::size_t level, double x_min, double x_max) {
  if (level + 1 < pyramid.level_count()) {
    return ds::filter_with_fallback(*pyramid.levels[level], *pyramid.coarsest(), x_min, x_max);
  }
  return pyramid.levels[level];  // immutable: sharing it is as good as a copy
}

ds::Columns view_columns(const PassSettings& settings, double x_min, double x_max,
                         double plot_width_pixels, double pixels_per_column) {
  const auto [lo, hi] = settings.view.value_or(std::pair{x_min, x_max});
  return {lo, (hi - lo) / std::max(plot_width_pixels, 1.0) * pixels_per_column};
}

XYPtr dense_cut(const Pyramid& pyramid, double x_min, double x_max, ds::Columns columns) {
  const double margin = (x_max - x_min) * ds::default_view_buffer;
  const XYPtr per_column = ds::m4_columns(*pyramid.finest(), pyramid.extrema.get(), x_min - margin,
                                          x_max + margin, columns);
  return ds::filter_with_fallback(*per_column, *pyramid.coarsest(), x_min, x_max);
}

XYPtr coarse_xy(PassSeries& record, const Pyramid& pyramid, double x_min, double x_max,
                std::size_t points, double buffer) {
  std::vector<XYPtr> levels = pyramid.levels;
  const std::vector<XYPtr> extra = record.coarse_levels.levels_for(pyramid.coarsest());
  levels.insert(levels.end(), extra.begin(), extra.end());

  const double margin = (x_max - x_min) * buffer;
  const double lo = x_min - margin;
  const double hi = x_max + margin;
  std::size_t chosen = levels.size() - 1;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const auto x = levels[i]->x();
    const auto n =
        std::upper_bound(x.begin(), x.end(), hi) - std::lower_bound(x.begin(), x.end(), lo);
    if (static_cast<double>(std::max<std::ptrdiff_t>(n, 0)) <=
        static_cast<double>(points) * 1.414) {
      chosen = i;
      break;
    }
  }
  if (chosen + 1 < levels.size())
    return ds::filter_with_fallback(*levels[chosen], *levels.back(), x_min, x_max);
  return levels.back();
}

void process_line(const PassSettings& settings, PassSeries& record, double x_min, double x_max,
                  double plot_width_pixels, std::size_t coarse, const CancelToken& cancel,
                  PassOutput& output) {
  if (cancel.cancelled()) return;
  // Scatter series get new data on final passes only.
  if (record.kind == SeriesKind::Scatter && !settings.final) return;
  try {
    if (!record.has_source) return;
    const std::size_t target = target_points(settings, plot_width_pixels);
    const auto pyramid = record.pyramid.load();
    if (!pyramid || pyramid->empty() || pyramid->finest()->empty()) {
      if (auto full = record.normal_series.load()) output.write(record.id, std::move(full));
      return;
    }
    const std::size_t level =
        ds::select_pyramid_level(pyramid->levels, x_min, x_max, target, settings.buffer,
                                 !settings.final, &record.level_cache);
    if (level >= pyramid->level_count()) return;
    if (cancel.cancelled()) return;
    const bool drawn_coarse =
        coarse != 0 && is_line_kind(record.kind) && (!settings.final || settings.raster_at_rest);
    // A crowded cell moving draws coarse lines: the cut is wanted only as a final pass's detail.
    XYPtr filtered;
    if (settings.final || !drawn_coarse) {
      filtered = ds::break_at_gaps(
          level == 0 ? at_level(*pyramid, level, x_min, x_max)
                     : dense_cut(*pyramid, x_min, x_max,
                                 view_columns(settings, x_min, x_max, plot_width_pixels)),
          pyramid->gaps);
    }
    if (settings.final) output.detail(record.id, filtered);
    if (drawn_coarse) {
      if (!settings.keep_coarse) {
        output.write(record.id, ds::break_at_gaps(coarse_xy(record, *pyramid, x_min, x_max, coarse,
                                                            settings.buffer),
                                                  pyramid->gaps));
      }
    } else {
      output.write(record.id, std::move(filtered));
    }
  } catch (const std::exception& e) {
    core::error_logger().error(fmt::format("ERROR downsampling {}: {}", record.label, e.what()));
  }
}

namespace {

// Appends the points [first, last) of X-ascending points, shifted by the half-width and
// kept to the mask window, to `out`.
template <class Y>
void append_band(plot::SeriesData& out, std::span<const double> x, std::span<const Y> y,
                 std::size_t first, std::size_t last, const BandShape& shape) {
  if (shape.window) {
    const auto [lo, hi] = *shape.window;
    if (lo > hi) return;
    first = std::max(
        first, static_cast<std::size_t>(std::lower_bound(x.begin(), x.end(), lo) - x.begin()));
    last = std::min(last,
                    static_cast<std::size_t>(std::upper_bound(x.begin(), x.end(), hi) - x.begin()));
  }
  const double w = shape.half_width;
  for (std::size_t i = first; i < last; ++i) {
    out.x.push_back(x[i]);
    out.y.push_back(static_cast<double>(y[i]) - w);
    out.y2.push_back(static_cast<double>(y[i]) + w);
  }
}

void append_band(plot::SeriesData& out, const ds::XYData& level, std::size_t first,
                 std::size_t last, const BandShape& shape) {
  append_band(out, level.x(), level.y(), first, last, shape);
}

// `band` with a point whose bounds are NaN at every gap of its base series that lies between
// two of its points: the band breaks where its series' line breaks.
BandData broken_at_gaps(std::shared_ptr<plot::SeriesData> band, const BandShape& shape) {
  const std::vector<ds::GapBreak> breaks =
      ds::gap_breaks(band->x, shape.base ? shape.base->gaps : nullptr);
  if (breaks.empty()) return band;
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  auto out = std::make_shared<plot::SeriesData>();
  const std::size_t n = band->x.size() + breaks.size();
  out->x.reserve(n);
  out->y.reserve(n);
  out->y2.reserve(n);
  std::size_t from = 0;
  const auto copy_to = [&](std::size_t to) {
    const auto first = static_cast<std::ptrdiff_t>(from), last = static_cast<std::ptrdiff_t>(to);
    out->x.insert(out->x.end(), band->x.begin() + first, band->x.begin() + last);
    out->y.insert(out->y.end(), band->y.begin() + first, band->y.begin() + last);
    out->y2.insert(out->y2.end(), band->y2.begin() + first, band->y2.begin() + last);
    from = to;
  };
  for (const auto& [at, before] : breaks) {
    copy_to(before);
    out->x.push_back(at);
    out->y.push_back(nan);
    out->y2.push_back(nan);
  }
  copy_to(band->x.size());
  return out;
}

std::size_t index_at(std::span<const double> x, double value, bool after) {
  const auto it = after ? std::upper_bound(x.begin(), x.end(), value)
                        : std::lower_bound(x.begin(), x.end(), value);
  return static_cast<std::size_t>(it - x.begin());
}

}  // namespace

BandData band_points(const ds::XYData& level, const BandShape& shape) {
  auto out = std::make_shared<plot::SeriesData>();
  if (std::isfinite(shape.half_width)) append_band(*out, level, 0, level.size(), shape);
  return broken_at_gaps(std::move(out), shape);
}

BandData band_points(const plot::SeriesData& drawn, const BandShape& shape) {
  auto out = std::make_shared<plot::SeriesData>();
  const std::size_t n = std::min(drawn.x.size(), drawn.y.size());
  if (!std::isfinite(shape.half_width) ||
      !std::is_sorted(drawn.x.begin(), drawn.x.begin() + static_cast<std::ptrdiff_t>(n)))
    return out;
  append_band(*out, std::span<const double>(drawn.x.data(), n),
              std::span<const double>(drawn.y.data(), n), 0, n, shape);
  return broken_at_gaps(std::move(out), shape);
}

BandData band_at_level(const Pyramid& base, std::size_t level, double x_min, double x_max,
                       const BandShape& shape) {
  const ds::XYData& coarsest = *base.coarsest();
  if (level + 1 >= base.level_count()) return band_points(coarsest, shape);
  auto out = std::make_shared<plot::SeriesData>();
  if (!std::isfinite(shape.half_width)) return out;
  // As a line draws it: the level in the widened view, the coarsest level elsewhere. Levels
  // are X-ascending, so each part is one run found by bisection.
  const double margin = (x_max - x_min) * ds::default_view_buffer;
  const double lo = x_min - margin, hi = x_max + margin;
  const ds::XYData& chosen = *base.levels[level];
  append_band(*out, coarsest, 0, index_at(coarsest.x(), lo, false), shape);
  append_band(*out, chosen, index_at(chosen.x(), lo, false), index_at(chosen.x(), hi, true), shape);
  append_band(*out, coarsest, index_at(coarsest.x(), hi, true), coarsest.size(), shape);
  return broken_at_gaps(std::move(out), shape);
}

std::optional<BandData> process_band(const PassSettings& settings, const BandRecord& band,
                                     double x_min, double x_max, double plot_width_pixels,
                                     const CancelToken& cancel) {
  const auto start = std::chrono::steady_clock::now();
  if (cancel.cancelled() || !band.is_confidence_band) return std::nullopt;
  try {
    const auto shape = band.shape.load();
    if (!shape || !shape->base || shape->base->empty() || shape->base->finest()->empty())
      return std::nullopt;
    const Pyramid& base = *shape->base;
    const std::size_t level = ds::select_pyramid_level_simple(
        base.levels, x_min, x_max, target_points(settings, plot_width_pixels), settings.buffer);
    if (level >= base.level_count()) return std::nullopt;
    if (cancel.cancelled()) return std::nullopt;
    return band_at_level(base, level, x_min, x_max, *shape);
  } catch (const std::exception& e) {
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    core::error_logger().error(fmt::format("ERROR processing confidence band {} in {:.1f}ms: {}",
                                           band.label, elapsed.count(), e.what()));
  }
  return std::nullopt;
}

bool AppliedPasses::apply(std::uint64_t seq, std::pair<double, double> view_x,
                          std::vector<SeriesWrite>& writes, const SetSeriesData& set_series_data) {
  if (writes.empty()) return false;
  bool applied = false;
  {
    std::lock_guard lock(mutex_);
    if (written_ <= seq) {
      try {
        written_ = seq;
        for (const SeriesWrite& w : writes) set_series_data(w.series_id, w.data);
        coarse_view_ = view_x;
        applied = true;
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Downsample write failed: ") + e.what());
      }
    }
  }
  writes.clear();
  return applied;
}

std::uint64_t AppliedPasses::written() const {
  std::lock_guard lock(mutex_);
  return written_;
}

std::optional<std::pair<double, double>> AppliedPasses::coarse_view() const {
  std::lock_guard lock(mutex_);
  return coarse_view_;
}

void AppliedPasses::reset_coarse_view() {
  std::lock_guard lock(mutex_);
  coarse_view_.reset();
}

}  // namespace trazzo::plotting::downsampling
