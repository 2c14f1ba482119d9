#include "sidebar/series_tooltip.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/thread_pool.hpp"
#include "sidebar/file_widget.hpp"

namespace trazzo::sidebar {

std::optional<TooltipContent> tooltip_content(const data::Column& column, const data::ColumnStatistics& stats) {
  std::size_t count = 0;
  std::visit(
      [&](const auto& values) {
        using T = std::decay_t<decltype(values)>;
        if constexpr (std::is_same_v<T, std::vector<float>> || std::is_same_v<T, std::vector<double>>)
          for (auto v : values) count += !std::isnan(v);
      },
      column.values());
  if (count == 0) return std::nullopt;
  return TooltipContent{count, stats.min.value_or(NAN), stats.mean.value_or(NAN), stats.max.value_or(NAN)};
}

std::optional<TooltipContent> series_tooltip_content(const FileModel& model, const std::string& column) {
  const auto per_signal = model.metadata.get(data::DatasetMetadata::lazy_per_signal_tooltip_key);
  const bool whole_column = !model.is_lazy() || (per_signal.is_boolean() && per_signal.get<bool>());
  if (whole_column) {
    const data::ColumnPtr values = model.column(column);
    return tooltip_content(*values, data::column_statistics(*values));
  }
  const data::Column& preview = model.df->column(column);
  data::ColumnStatistics stats = data::column_statistics(preview);
  const auto gathered = model.metadata.get(data::DatasetMetadata::column_stats_key);
  if (gathered.is_object() && gathered.contains(column)) {
    const auto& entry = gathered[column];
    const auto number = [&](const char* key) -> std::optional<double> {
      return entry.contains(key) && entry[key].is_number() ? std::optional(entry[key].get<double>()) : std::nullopt;
    };
    stats.min = number("min");
    stats.max = number("max");
    stats.mean = number("mean");
  }
  return tooltip_content(preview, stats);
}

std::string format_count(std::size_t count) {
  const std::string digits = std::to_string(count);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string format_value(double value) { return fmt::format("{:.2f}", value); }

void submit_tooltip_build(std::function<void()> build) {
  static core::ThreadPool pool("tooltip", 2);
  pool.submit(std::move(build));
}

}  // namespace trazzo::sidebar
