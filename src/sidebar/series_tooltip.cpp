#include "sidebar/series_tooltip.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "data/downsample/minmax_lttb.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {

namespace {

// The numeric values of a column as doubles (text and date-time columns have none).
std::vector<double> numbers(const data::Column& column) {
  std::vector<double> out;
  column.visit_values([&](const auto& values) {
    using T = std::decay_t<decltype(values)>;
    if constexpr (std::is_same_v<T, std::span<const float>> ||
                  std::is_same_v<T, std::span<const double>>)
      out.assign(values.begin(), values.end());
    else
      throw data::TypeError("the column is not numeric");
  });
  return out;
}

std::optional<double> stat(const nlohmann::json& entry, const char* key) {
  return entry.is_object() && entry.contains(key) && entry[key].is_number()
             ? std::optional(entry[key].get<double>())
             : std::nullopt;
}

}  // namespace

namespace {

template <class V>
std::optional<TooltipContent> content_of(std::span<const double> x, std::span<const V> y,
                                         const data::ColumnStatistics& stats, bool live) {
  if (y.empty()) return std::nullopt;
  TooltipContent content;
  content.count = y.size();
  content.min = stats.min;
  content.mean = stats.mean;
  content.max = stats.max;
  for (std::size_t i : data::downsample::minmax_lttb<V>(x, y, tooltip_plot_points))
    content.sample_values.push_back(static_cast<float>(y[i]));
  if (live) {
    // Of what was received: the rows that mark a gap in the stream hold no value.
    content.min = *std::min_element(y.begin(), y.end());
    content.max = *std::max_element(y.begin(), y.end());
    content.mean = std::accumulate(y.begin(), y.end(), 0.0) / static_cast<double>(y.size());
    content.live = live_window_text(x.back() - x.front());
    content.latest = y.back();
  }
  return content;
}

}  // namespace

std::optional<TooltipContent> tooltip_content(const data::Column& time, const data::Column& column,
                                              const data::ColumnStatistics& stats, bool live) {
  // The columns are read in place; only a column with gaps has its valued points copied. A
  // channel of many millions of points is not copied whole for a tooltip.
  std::vector<double> time_numbers;
  std::span<const double> t;
  if (time.type() == data::DataType::Float64) {
    t = time.float64();
  } else {
    time_numbers = numbers(time);
    t = time_numbers;
  }
  return column.visit_values([&](const auto& values) -> std::optional<TooltipContent> {
    using T = std::decay_t<decltype(values)>;
    if constexpr (std::is_same_v<T, std::span<const float>> ||
                  std::is_same_v<T, std::span<const double>>) {
      using V = typename T::value_type;
      const std::size_t n = std::min(values.size(), t.size());
      std::span<const double> x = t.first(n);
      std::span<const V> y(values.data(), n);
      std::vector<double> valued_x;
      std::vector<V> valued_y;
      if (std::any_of(y.begin(), y.end(), [](V v) { return std::isnan(v); })) {
        valued_x.reserve(n);
        valued_y.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
          if (!std::isnan(y[i])) {
            valued_x.push_back(x[i]);
            valued_y.push_back(y[i]);
          }
        x = valued_x;
        y = valued_y;
      }
      return content_of(x, y, stats, live);
    } else {
      throw data::TypeError("the column is not numeric");
    }
  });
}

std::string live_window_text(double span_seconds) {
  return span_seconds >= 120 ? fmt::format("LIVE, last {:.1f} min", span_seconds / 60)
                             : fmt::format("LIVE, last {:.0f} s", span_seconds);
}

std::optional<TooltipContent> preview_tooltip_content(const data::Dataset& preview,
                                                      const nlohmann::json& column_stats,
                                                      const std::string& column) {
  if (!preview.contains(column)) return std::nullopt;
  const data::Column& values = preview.column(column);
  TooltipContent content;
  for (double v : numbers(values)) content.sample_values.push_back(static_cast<float>(v));
  const nlohmann::json entry = column_stats.is_object() && column_stats.contains(column)
                                   ? column_stats[column]
                                   : nlohmann::json();
  content.min = stat(entry, "min");
  content.max = stat(entry, "max");
  content.mean = stat(entry, "mean");
  if (const auto count = stat(entry, "count"); count && *count >= 0)
    content.count = static_cast<std::size_t>(*count);
  return content;
}

std::vector<std::size_t> even_sample_rows(std::size_t rows, std::size_t target) {
  const std::size_t stride = std::max<std::size_t>(1, target ? rows / target : rows);
  std::vector<std::size_t> out;
  for (std::size_t r = 0; r < rows && out.size() < target; r += stride) out.push_back(r);
  return out;
}

TooltipContent whole_column_tooltip_content(const data::Column& column) {
  const data::ColumnStatistics stats = data::column_statistics(column);
  const std::vector<double> v = numbers(column);
  TooltipContent content;
  content.count = v.size();
  content.min = stats.min;
  content.mean = stats.mean;
  content.max = stats.max;
  for (std::size_t r : even_sample_rows(v.size(), lazy_sample_rows))
    content.sample_values.push_back(static_cast<float>(v[r]));
  return content;
}

std::optional<TooltipContent> series_tooltip_content(const files::FileModel& model,
                                                     const std::string& column) {
  if (!model.is_lazy()) {
    const data::ColumnPtr values = model.column(column);
    return tooltip_content(*model.time_seconds(), *values, data::column_statistics(*values),
                           model.live_stream);
  }
  const auto per_signal = model.metadata.get(data::DatasetMetadata::lazy_per_signal_tooltip_key);
  if (per_signal.is_boolean() && per_signal.get<bool>())
    return whole_column_tooltip_content(*model.column(column));
  const files::FileModel::Preview preview = model.tooltip_preview();
  return preview_tooltip_content(*preview.table, preview.column_stats, column);
}

std::string format_value(std::optional<double> value, bool live) {
  if (!value) return "...";
  return live ? fmt::format("{:.6g}", *value) : fmt::format("{:.2f}", *value);
}

void submit_tooltip_build(std::function<void()> build) {
  static core::ThreadPool pool("tooltip", 2);
  pool.submit(std::move(build));
}

}  // namespace trazzo::sidebar
