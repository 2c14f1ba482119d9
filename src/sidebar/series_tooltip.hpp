#pragma once
// The hover tooltip of a series row: a title and a table of the column's count, minimum,
// mean and maximum. Its content is built once per row, on a small shared pool, the first
// time the tooltip shows; at most one build per row runs at a time.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "data/column.hpp"
#include "data/statistics.hpp"

namespace trazzo::sidebar {

struct TooltipContent {
  std::size_t count = 0;  // values that are not NaN
  double min = 0, mean = 0, max = 0;
};

// Nothing when the column holds no value but NaN.
std::optional<TooltipContent> tooltip_content(const data::Column& column, const data::ColumnStatistics& stats);

struct FileModel;
// The tooltip of one column of a file. Lazy files take the preview and the statistics the
// loader gathered, without touching the disk, unless their metadata asks for the whole column
// (lazy_per_signal_tooltip), which is then read once. Throws when a read fails.
std::optional<TooltipContent> series_tooltip_content(const FileModel& model, const std::string& column);

// "123,456"
std::string format_count(std::size_t count);
// Two decimals, as the tooltip shows a value: 49.98765 gives "49.99".
std::string format_value(double value);

// Runs a tooltip build on the shared pool (two workers, named "tooltip-N").
void submit_tooltip_build(std::function<void()> build);

}  // namespace trazzo::sidebar
