#pragma once
// The hover tooltip of a series row: a title, a small plot of the column and a table of its
// count, minimum, mean and maximum.
//
// Eager rows build their content on a small shared pool the first time the row is drawn.
// Lazy rows build it when the pointer has rested on the row for lazy_hover_delay_s; a hover
// that ends before the data are ready cancels the build. At most one build per row runs at
// a time.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/column.hpp"
#include "data/dataset.hpp"
#include "data/statistics.hpp"

namespace trazzo::files {
struct FileModel;
}

namespace trazzo::sidebar {

inline constexpr std::size_t tooltip_plot_points = 200;  // eager rows: MinMaxLTTB output
inline constexpr std::size_t lazy_sample_rows = 2000;    // lazy rows and sampled previews
inline constexpr double lazy_hover_delay_s = 0.1;
inline constexpr float tooltip_width = 220.0f;
inline constexpr float tooltip_plot_height = 140.0f;

struct TooltipContent {
  std::optional<std::size_t> count;      // none: not counted yet, shown as "..."
  std::optional<double> min, mean, max;  // none: unknown, shown as "..."
  std::vector<float> sample_values;      // what the small plot draws, at equal spacing
  // Live files: the span of the buffered data ("LIVE, last 90 s") and its newest value.
  std::optional<std::string> live;
  std::optional<double> latest;
};

// Eager rows: NaN left out of the count and the plot, whose values MinMaxLTTB picks over
// (time, value). Nothing when the column holds no value but NaN. A live column also gets its
// buffered span and newest value.
std::optional<TooltipContent> tooltip_content(const data::Column& time, const data::Column& column,
                                              const data::ColumnStatistics& stats,
                                              bool live = false);

// "LIVE, last 90 s" below two minutes (whole seconds), "LIVE, last 2.0 min" from there on.
std::string live_window_text(double span_seconds);

// Lazy rows from the file's preview and its gathered statistics ("column_stats": column name
// to "min", "max", "mean" and "count", the column's values that are not NaN, counted as an
// eager row counts them); none of them is known before they are gathered, not even the count
// (the loader's row count is an estimate). Reads no disk. Nothing when the preview lacks the
// column.
std::optional<TooltipContent> preview_tooltip_content(const data::Dataset& preview,
                                                      const nlohmann::json& column_stats,
                                                      const std::string& column);

// Lazy rows whose file asks for whole-column tooltips: statistics of the whole column and an
// even sample of at most lazy_sample_rows of it.
TooltipContent whole_column_tooltip_content(const data::Column& column);

// The rows 0, s, 2s, ... with s = max(1, rows / target), at most `target` of them.
std::vector<std::size_t> even_sample_rows(std::size_t rows, std::size_t target);

// The tooltip of one column of a file, by the rules above. Throws when a read fails.
std::optional<TooltipContent> series_tooltip_content(const files::FileModel& model,
                                                     const std::string& column);

// Two decimals, as the tooltip shows a value: 49.98765 gives "49.99"; six significant digits
// for a live file ("49.9877"); none gives "...".
std::string format_value(std::optional<double> value, bool live = false);

// Runs a tooltip build on the shared pool (two workers, named "tooltip-N").
void submit_tooltip_build(std::function<void()> build);

}  // namespace trazzo::sidebar
