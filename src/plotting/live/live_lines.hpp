#pragma once
// Plotted series of live files: their refresh when a live file gets a new table, the choice
// of how much of the newest data a following plot tab shows ("Window:"), the decision per
// refresh whether a tab follows the live edge (the glide then slides it), the first fit of a
// view onto live data, the Y fit of a following view, and the slower recompute of whatever
// else reads plot content.
//
// Threads: everything that touches items runs on the UI thread. refresh_live_plots is called
// from the live updater thread: it gathers the lines there through the UI queue, builds the
// new pyramids on the calling thread, and commits them on the UI thread.
//
// A line draws from its own points and pyramids, which are copies, never from its table. As a
// refresh gathers it, the line takes its file's new table at once and lets go of the last:
// arrays that the stream's buffer moved out of then go as the rebuild starts, not once it
// ends, so the rebuild's new lines seldom find them still held.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "data/dataset.hpp"
#include "document/id.hpp"
#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {
class PlotCell;
class PlotTab;
}  // namespace trazzo::plotting

namespace trazzo::plotting::live {

// A follow window: no value keeps the view's width ("Auto"), +inf shows all live data
// ("All"), a number is that many seconds.
using FollowWindow = std::optional<double>;
inline constexpr FollowWindow FOLLOW_AUTO = std::nullopt;
inline constexpr double FOLLOW_ALL = std::numeric_limits<double>::infinity();

struct FollowChoice {
  const char* label;
  FollowWindow window;
};
inline constexpr std::array<FollowChoice, 10> FOLLOW_CHOICES{{{"Auto", FOLLOW_AUTO},
                                                              {"5 s", 5.0},
                                                              {"10 s", 10.0},
                                                              {"30 s", 30.0},
                                                              {"1 min", 60.0},
                                                              {"5 min", 300.0},
                                                              {"10 min", 600.0},
                                                              {"30 min", 1800.0},
                                                              {"1 h", 3600.0},
                                                              {"All", FOLLOW_ALL}}};

inline constexpr double FOLLOW_TOLERANCE = 0.02;
inline constexpr double Y_PAD = 0.05;

// (first X, last X) of live data in display coordinates.
using Span = std::pair<double, double>;

// The follow state of one plot tab; UI thread only.
struct FollowState {
  FollowWindow span = FOLLOW_AUTO;
  std::optional<std::pair<double, bool>> paused;  // (width, show_all) of the view last followed
  std::weak_ptr<gui::Item> label;                 // the "Window:" control's text, when it has one
  std::weak_ptr<gui::Item> layout;                // the whole control
};
FollowState& follow_state(const PlotTab& subplot);

// What the live code needs of the program.
struct LiveLinesServices {
  // Every plot tab's grid, book by book.
  std::function<std::vector<std::shared_ptr<PlotTab>>()> plot_tabs;
  // Counts `bytes` of a live line's data against the live streams' memory while the token is
  // held.
  std::function<std::shared_ptr<const void>(std::size_t bytes)> charge_live_memory{};
};
// Every hook above, for the wiring test; a hook added to LiveLinesServices goes here too.
constexpr auto hooks_of(std::type_identity<LiveLinesServices>) {
  return std::tuple{core::hook("plot_tabs", &LiveLinesServices::plot_tabs),
                    core::hook("charge_live_memory", &LiveLinesServices::charge_live_memory)};
}

// --- follow window ---
std::string follow_label(FollowWindow window);
void pause_follow(PlotTab& subplot, double width, bool show_all);
void resume_follow(PlotTab& subplot);
// Remembers the window and jumps every cell's X range to the live edge with it.
void set_follow_span(PlotTab& subplot, FollowWindow window);
bool has_live_lines(const PlotTab& subplot);
// Shows the "Window:" control exactly while the tab plots live data.
void update_follow_control(PlotTab& subplot);
void update_all_follow_controls();

// --- follow decisions ---
Span union_spans(const std::optional<Span>& a, const Span& b);
bool at_live_edge(const PlotCell& plot, const Span& old_span, const Span& new_span);
// Shows the live data once in a cell whose view never met it; true when it moved the grid.
bool initial_fit(PlotTab& subplot, PlotCell& plot, const Span& span);
void start_glide(PlotTab& subplot, const Span& old_span, const Span& new_span,
                 std::optional<double> tick_dt);

// --- coordinates ---
// The file's start time when the tab shows time axes and the file's X is date and time.
double timestamp_offset(const PlotTab& subplot, const SeriesDrawData& draw_data);
// Where a live series lies on its tab's X axis: its untouched data under its record's factors
// and its time offset; none for an item without draw data. What it draws may lag behind: a
// series just dropped draws its data from 0 until its transform has run, and a series no
// refresh follows (its stream ended) waits for that.
std::optional<Span> live_line_span(const PlotTab& subplot, const plot::PlotSeries& line);

// The new data of one line, built from its file's new table off the UI thread.
struct LineData {
  XYPtr raw;
  XYPtr display;
  PyramidPtr raw_pyramid;
  PyramidPtr display_pyramid;
  double data_xmin = 0.0;
  double data_xmax = 0.0;
  double last_x = 0.0;                 // display X of the table's last row
  std::shared_ptr<const void> charge;  // what the data count against the live memory
};
// The bytes the points and pyramids of `line_data` hold, each array once (levels moved along X
// share their Y).
std::size_t line_data_bytes(const LineData& line_data);
// What a live line counts against the live memory while it shows `line_data`: the data, and as
// much again with the 32-bit copy of the values for the data its next refresh builds beside
// them (the line lets go of the old only once the new are built).
std::size_t line_charge_bytes(const LineData& line_data);
// None when the table lacks the column, has no rows or no pyramid could be built.
std::optional<LineData> build_line_data(const data::Dataset& df, const std::string& column,
                                        const TransformValues& transform, double offset);
// Writes the line's points and pyramids from `line_data` in one step. The line's table is
// handed over before its data are built (see refresh_live_plots).
void apply_line_data(SeriesDrawData& draw_data, const LineData& line_data);

// Grows or shrinks the cell's Y axes to the visible data of its shown series, with Y_PAD.
void fit_y_to_view(PlotCell& plot);

// --- refresh ---
// New tables by the uid of their live file's record.
using LiveTableMap = std::map<document::Id, data::DatasetPtr>;
// Re-points every plotted series of these files and moves following views; returns the ids
// of the cells it changed. Any thread (see the top of this file).
std::set<std::uint64_t> refresh_live_plots(const LiveTableMap& live_files, bool mouse_down);
// Re-runs the content observers of these cells (UI thread).
void recompute_plots(const std::vector<std::uint64_t>& cell_ids);
// Whether a mouse button is held (UI thread).
bool mouse_button_down();

}  // namespace trazzo::plotting::live
