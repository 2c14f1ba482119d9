#include "plotting/series/draw_data.hpp"

#include <algorithm>
#include <array>

#include "data/downsample/gaps.hpp"
#include "document/model.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

struct TypeName {
  SeriesType type;
  std::string_view display;
};

constexpr std::array<TypeName, 3> type_names{{
    {SeriesType::Line, "Line"},
    {SeriesType::Scatter, "Scatter"},
    {SeriesType::Stairs, "Sample & Hold"},
}};

downsampling::SeriesKind kind_of(SeriesType type) {
  switch (type) {
    case SeriesType::Scatter:
      return downsampling::SeriesKind::Scatter;
    case SeriesType::Stairs:
      return downsampling::SeriesKind::Stairs;
    case SeriesType::Line:
      break;
  }
  return downsampling::SeriesKind::Line;
}

}  // namespace

std::string_view series_type_display_name(SeriesType type) {
  for (const auto& name : type_names)
    if (name.type == type) return name.display;
  return type_names.front().display;
}

SeriesDrawData::SeriesDrawData() : downsample(std::make_shared<downsampling::PassSeries>()) {}

void SeriesDrawData::set_pyramid(PyramidPtr pyramid) {
  downsample->pyramid.store(std::move(pyramid));
  downsample->level_cache.clear();
}

std::shared_ptr<SeriesDrawData> SeriesDrawData::shallow_copy() const {
  auto copy = std::make_shared<SeriesDrawData>();
  copy->downsample->kind = downsample->kind;
  copy->downsample->label = downsample->label;
  copy->downsample->has_source = downsample->has_source;
  copy->set_pyramid(pyramid());
  copy->set_normal_series(normal_series());
  copy->set_original_untransformed(original_untransformed());
  copy->set_df(df());
  copy->set_original_pyramid(original_pyramid());
  copy->data_xmin = data_xmin;
  copy->data_xmax = data_xmax;
  copy->metadata = metadata;
  return copy;
}

SeriesDrawDataPtr draw_data_of(const gui::Item& item) {
  const auto* draw_data = std::any_cast<SeriesDrawDataPtr>(&item.user_data);
  return draw_data ? *draw_data : nullptr;
}

XYPtr full_resolution_points(const gui::Item& item) {
  const auto draw_data = draw_data_of(item);
  const auto pyramid = draw_data ? draw_data->pyramid() : nullptr;
  if (!pyramid || pyramid->empty() || pyramid->finest()->empty()) return nullptr;
  return pyramid->finest();
}

void set_draw_data(gui::Item& item, SeriesDrawDataPtr data) {
  if (data) {
    data->downsample->id = item.uid();
    data->downsample->kind = kind_of(series_type_of(item));
    data->downsample->label = item.label();
  }
  item.user_data = std::move(data);
}

std::pair<double, double> extent_ignoring_nan(std::span<const double> values) {
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const double v : values) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  if (lo > hi)
    return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
  return {lo, hi};
}

BuiltPyramid build_series_pyramid(std::span<const double> x, std::span<const float> y, bool live,
                                  const std::function<XYPtr()>& full) {
  Pyramid levels = data::downsample::build_pyramid(x, y);
  if (live) levels.gaps = data::downsample::find_gaps(x, y);
  auto pyramid = std::make_shared<const Pyramid>(std::move(levels));
  const bool level0_is_full = !pyramid->empty() && pyramid->finest()->size() == x.size() &&
                              std::is_sorted(x.begin(), x.end());
  return {pyramid, level0_is_full ? pyramid->finest() : full()};
}

BuiltPyramid build_series_pyramid(std::span<const double> x, std::span<const float> y, bool live) {
  return build_series_pyramid(x, y, live, [&] { return data::downsample::make_xy(x, y); });
}

}  // namespace trazzo::plotting
