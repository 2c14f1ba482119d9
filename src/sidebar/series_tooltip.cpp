#include "sidebar/series_tooltip.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/thread_pool.hpp"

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
