#pragma once
// The arithmetic of a series transform. Drawn X = ((X0 * x_mult) / x_div + t0) + x_add and
// drawn Y = (Y0 * y_mult) / y_div + y_add, evaluated in exactly this order from the untouched
// data, a divisor of 0 counting as 1 and t0 the date-time offset of the series. Factors are
// never composed: every result is derived again from the untouched data, so no rounding
// accumulates however often the factors change.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "document/document.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting::transforms {

// The six factors, in the order the legend popup shows them and a record writes them
// (document::transform_factors).
enum class Factor { x_mult, x_div, x_add, y_mult, y_div, y_add };
inline constexpr std::array<Factor, 6> all_factors{Factor::x_mult, Factor::x_div, Factor::x_add,
                                                   Factor::y_mult, Factor::y_div, Factor::y_add};

std::string_view factor_name(Factor factor);
std::optional<Factor> parse_factor(std::string_view name);
double& factor_of(TransformValues& values, Factor factor);
double factor_of(const TransformValues& values, Factor factor);
bool is_x_factor(Factor factor);

// `values` with the X factors of `source`; the Y factors stay.
TransformValues with_x_factors(TransformValues values, const TransformValues& source);

// The divisor a factor of 0 stands for.
inline double safe_divisor(double divisor) { return divisor == 0.0 ? 1.0 : divisor; }

inline double transform_x(double x, const TransformValues& values, double t0) {
  return ((x * values.x_mult) / safe_divisor(values.x_div) + t0) + values.x_add;
}
inline float transform_y(float y, const TransformValues& values) {
  return static_cast<float>((static_cast<double>(y) * values.y_mult) / safe_divisor(values.y_div) +
                            values.y_add);
}

// Whether the transform turns ascending X into descending X (x_mult / x_div below 0).
bool reverses_x(const TransformValues& values);

// The full-resolution data transformed element by element, order kept (NaN samples too).
XYPtr transform_series(const XYData& data, const TransformValues& values, double t0);
// The same of shared data; where the transform leaves Y as it is (a time offset, factors of
// X alone) the result reads the Y of `data` instead of a copy.
XYPtr transform_series(const XYPtr& data, const TransformValues& values, double t0);

// One pyramid level transformed, still ascending in X: a transform that reverses X also
// reverses the order of the points, so that the level can still be searched by bisection.
XYPtr transform_level(const XYData& level, const TransformValues& values, double t0);
// The same of a shared level: one that keeps its Y and its order reads the Y of `level`, as
// transform_series does.
XYPtr transform_level(const XYPtr& level, const TransformValues& values, double t0);

// Every level of `pyramid` transformed with transform_level.
Pyramid transform_pyramid(const Pyramid& pyramid, const TransformValues& values, double t0);

// The date-time offset of a series: the file's start time when the grid shows date and time
// and the series' file has a date-time axis, else 0.
double time_offset(const SeriesDrawData& draw_data, bool time_series_enabled);

}  // namespace trazzo::plotting::transforms
