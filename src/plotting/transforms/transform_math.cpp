#include "plotting/transforms/transform_math.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace trazzo::plotting::transforms {
namespace {

constexpr std::size_t chunk_points = 1 << 16;

const document::TransformFactor& entry_of(Factor factor) {
  return document::transform_factors[static_cast<std::size_t>(factor)];
}

template <class Body>
void for_chunks(std::size_t n, Body body) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, chunk_points),
                    [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
}

}  // namespace

std::string_view factor_name(Factor factor) { return entry_of(factor).name; }

std::optional<Factor> parse_factor(std::string_view name) {
  for (const Factor factor : all_factors)
    if (factor_name(factor) == name) return factor;
  return std::nullopt;
}

double& factor_of(TransformValues& values, Factor factor) { return values.*entry_of(factor).value; }

double factor_of(const TransformValues& values, Factor factor) {
  return factor_of(const_cast<TransformValues&>(values), factor);
}

bool is_x_factor(Factor factor) {
  return factor == Factor::x_mult || factor == Factor::x_div || factor == Factor::x_add;
}

TransformValues with_x_factors(TransformValues values, const TransformValues& source) {
  values.x_mult = source.x_mult;
  values.x_div = source.x_div;
  values.x_add = source.x_add;
  return values;
}

bool reverses_x(const TransformValues& values) {
  return values.x_mult / safe_divisor(values.x_div) < 0.0;
}

XYPtr transform_series(const XYData& data, const TransformValues& values, double t0) {
  auto out = std::make_shared<XYData>(data.size());
  for_chunks(data.size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      out->x()[i] = transform_x(data.x()[i], values, t0);
      out->y()[i] = transform_y(data.y()[i], values);
    }
  });
  return out;
}

XYPtr transform_series(const XYPtr& data, const TransformValues& values, double t0) {
  const bool keeps_y =
      values.y_mult == 1.0 && safe_divisor(values.y_div) == 1.0 && values.y_add == 0.0;
  if (!keeps_y) return transform_series(*data, values, t0);
  auto out = XYData::over_y(data, data->y());
  for_chunks(data->size(), [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) out->x()[i] = transform_x(data->x()[i], values, t0);
  });
  return out;
}

XYPtr transform_level(const XYData& level, const TransformValues& values, double t0) {
  if (!reverses_x(values)) return transform_series(level, values, t0);
  const std::size_t n = level.size();
  auto out = std::make_shared<XYData>(n);
  for_chunks(n, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t from = n - 1 - i;
      out->x()[i] = transform_x(level.x()[from], values, t0);
      out->y()[i] = transform_y(level.y()[from], values);
    }
  });
  return out;
}

XYPtr transform_level(const XYPtr& level, const TransformValues& values, double t0) {
  return reverses_x(values) ? transform_level(*level, values, t0)
                            : transform_series(level, values, t0);
}

Pyramid transform_pyramid(const Pyramid& pyramid, const TransformValues& values, double t0) {
  Pyramid out;
  out.levels.reserve(pyramid.levels.size());
  for (const XYPtr& level : pyramid.levels)
    out.levels.push_back(transform_level(level, values, t0));
  out.gaps = data::downsample::map_gaps(pyramid.gaps,
                                        [&](double x) { return transform_x(x, values, t0); });
  // Levels that kept their Y keep its block extremes too.
  if (!out.empty() && out.finest()->y().data() == pyramid.finest()->y().data() && pyramid.extrema)
    out.extrema = pyramid.extrema;
  else
    data::downsample::index_finest(out);
  return out;
}

double time_offset(const SeriesDrawData& draw_data, bool time_series_enabled) {
  return time_series_enabled && draw_data.is_datetime() ? draw_data.start_time() : 0.0;
}

}  // namespace trazzo::plotting::transforms
