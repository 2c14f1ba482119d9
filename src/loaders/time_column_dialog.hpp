#pragma once
// The modal "Choose Time Column" window: the loading worker shows it for a question about a
// table's time column and waits for the answer; the UI thread only draws it and runs its hooks.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data/dataset.hpp"
#include "gui/viewport.hpp"
#include "loaders/time_column.hpp"

namespace trazzo::loaders {

struct TimeColumnAnswer {
  TimeChoice choice;
  bool apply_to_all = false;
};

inline constexpr std::size_t PREVIEW_ROWS = 8;
inline constexpr std::size_t PREVIEW_COLUMNS = 6;
inline constexpr std::size_t FILTER_ABOVE = 25;
inline constexpr std::size_t KIND_SCAN_COLUMNS = 100;
inline constexpr const char* ROW_NUMBER = "(none - use the row number)";

// Unique display labels of the columns, in column order: (label, column name).
using ColumnLabels = std::vector<std::pair<std::string, std::string>>;
ColumnLabels column_labels(const std::vector<std::string>& columns);
// The combo's entries: likely time columns (the suggested one first), ROW_NUMBER, the rest.
std::vector<std::string> ordered_items(const data::Dataset& sample, const ColumnLabels& labels,
                                       const std::optional<std::string>& suggested);
// The text cut to `limit` characters, the last three of them "...".
std::string shorten(const std::string& text, std::size_t limit = 28);
// "Starts 05 Mar 2024 13:45:10.123" for a date column, else "" (or why it cannot be read).
std::string describe_time(const data::Dataset& sample, const TimeChoice& plan);
// What the load would tell of the time axis that `plan` makes of the sample's rows
// (time_axis_note), and its rows whose stamp no format reads (unread_times_note), else "".
std::string describe_time_axis(const data::Dataset& sample, const TimeChoice& plan);
// Adds a format the user typed to the preference `datetime_formats` and saves it.
void remember_format(const std::string& fmt);
// The preview text of a data cell: numbers with six significant digits, other text shortened.
std::string preview_cell_text(const data::Column& column, std::size_t row);

// The active theme's colour of a role: "warning", "error", "muted_text" and "info" here.
using ThemeColor = std::function<ImVec4(std::string_view role)>;

// Shows the window on `viewport` and blocks the calling worker thread until the user answers
// (Load, Skip or closing the window), the program stops, or every open question is answered
// with skip. `remaining` is the number of files still waiting in the loading queue; the
// window's lines and the time column's cells take their colours from `theme_color`. Never call
// it on the UI thread.
TimeColumnAnswer ask_time_column(gui::Viewport& viewport, const TimeColumnRequired& request,
                                 int remaining, ThemeColor theme_color);

// Answers every question that waits for the user with skip (the program is closing).
void answer_open_time_questions_with_skip();

}  // namespace trazzo::loaders
