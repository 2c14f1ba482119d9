#pragma once
// Plotted series items: the three series types and their item classes, the slot of a series
// among its cell's series (legend order and positional colour), the fit of a cell's axes to
// its series, and the one way a series item is built, whether a drop creates it or an edit
// rebuilds it from its record.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/identity.hpp"
#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "data/downsample/point_scan.hpp"
#include "plot/plot_item.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

class CellGrid;
class PlotCell;
class PlotTab;

// Points of a series' first drawing after a drop.
inline constexpr std::size_t DROP_PREVIEW_POINTS = 800;

// --- series types ---

// A line, scatter or stairs item (SERIES_TYPES); bands and other plot children are not.
bool is_series_item(const gui::Item& item);
// A series drawn as a connected line: line or stairs (LINE_TYPES).
bool is_line_type(const gui::Item& item);
// The type an item draws; "line" for anything that is no scatter or stairs.
SeriesType series_type_of(const gui::Item& item);
// A new detached item of the class that draws `type`, its label shown whole (whole_label).
std::shared_ptr<plot::PlotSeries> make_series_item(SeriesType type, std::string label);
// The plot cell a series item is attached to; none once it left every cell.
PlotCell* cell_of(const plot::PlotSeries& line);
// Whether the series' record puts it on the secondary Y axis; for an item that shows no
// record, whether it draws on that axis.
bool is_on_y2(const plot::PlotSeries& line);

// --- slots ---

using ItemIds = std::set<commands::ItemId>;

// The series items of a cell in child order, which is slot order.
std::vector<std::shared_ptr<plot::PlotSeries>> plot_lines(const PlotCell& cell);
ItemIds series_ids(const PlotCell& cell);
// The series that appeared on `cell` since `before` was taken (the last in slot order when
// several did). Throws CommandError "<what> failed (no line was created)" when none did.
std::shared_ptr<plot::PlotSeries> new_line(const PlotCell& cell, const ItemIds& before,
                                           std::string_view what);
// After any change of slot order: colours, content observers, a new frame.
void after_reorder(PlotCell& cell);

// The series item of the tab with this id, on any of its cells; null when none.
std::shared_ptr<plot::PlotSeries> find_series(const CellGrid& subplot, commands::ItemId id);
// Whether any of the tab's 15 cells, shown or not, holds a series item.
bool is_other_series_in_plot(const CellGrid& subplot);

// --- fitting ---

// Fits one axis of a cell to its series now; nothing for a cell with nothing to fit.
void fit_axis(PlotCell& cell, plot::AxisSlot slot);
// Whether the axis shows what fitting it to the cell's series gives: the user has not zoomed or
// panned it since. False for a cell with nothing to fit.
bool shows_fit(const PlotCell& cell, plot::AxisSlot slot);

// --- what the program lends the series items ---

// How a template treats a column on a cell. Without a template: a line on Y1, untransformed.
struct SeriesChoice {
  SeriesType type = SeriesType::Line;
  bool y_axis2 = false;
  TransformValues transform;
  std::optional<std::string> colour;  // "#rrggbb"; none: the palette's
};

// The template's choice for a column (by its original name) on a cell.
using TemplateChoice = std::function<SeriesChoice(PlotCell& cell, const std::string& column)>;

struct SeriesServices {
  // The theme's series colour cycle; empty leaves the engine's own colours.
  std::function<std::vector<plot::Rgba>()> series_colors;
  // The choices of the tab's template for the columns of one drop: the template is found and
  // its patterns are read once per drop, not once per column.
  std::function<TemplateChoice(PlotTab& subplot)> template_choices;
  // Run on every created or rebuilt item before it is returned: its legend popup (transform
  // controls, rename, type, axis, move, delete) and its legend drag source. `record` is what
  // the item is made to show; a decoration may change it (the X factors and "Link files" flag a
  // series takes from its file's linked series).
  std::vector<std::function<void(PlotCell& cell, plot::PlotSeries& item, document::Series& record)>>
      decorate_item;
  // A series' legend entry dropped on another cell: moves the series there (one undo step).
  std::function<void(PlotCell& target, const std::shared_ptr<plot::PlotSeries>& series)>
      move_series;
  // A full downsampling pass of the tab: every shown series draws the pyramid level for its
  // cell's view. Unset: refresh_series_detail runs at once on the UI thread.
  std::function<void(CellGrid& subplot)> force_downsample;
};
// Every hook above, for the wiring test; a hook added to SeriesServices goes here too.
constexpr auto hooks_of(std::type_identity<SeriesServices>) {
  return std::tuple{core::hook("series_colors", &SeriesServices::series_colors),
                    core::hook("template_choices", &SeriesServices::template_choices),
                    core::hook("decorate_item", &SeriesServices::decorate_item),
                    core::hook("move_series", &SeriesServices::move_series),
                    core::hook("force_downsample", &SeriesServices::force_downsample)};
}

// One decoration of decorate_item, named so that it is added once however often it is
// installed (the program's start-up runs again for each main window a test builds).
using ItemDecoration = void(PlotCell& cell, plot::PlotSeries& item, document::Series& record);
void add_item_decoration(ItemDecoration* decorate);

// Colours every series of `cell` by its position among the cell's series, cycling through
// `palette` (an empty palette leaves the engine's own colours), except a series whose record
// holds a colour of its own, which takes that; whether a series took another colour.
bool maintain_line_colours(PlotCell& cell, std::span<const plot::Rgba> palette);
void force_downsample(CellGrid& subplot);
// Every series of the tab's shown cells draws what a settled downsampling pass would write
// for its cell's view now.
void refresh_series_detail(CellGrid& subplot);
// The view a settled pass serves on a cell: its X range widened by the pass's padding, and
// its width in pixels (0 before its first frame). None when the range is not usable.
struct DetailView {
  double x_min = 0.0;
  double x_max = 0.0;
  double width = 0.0;
};
std::optional<DetailView> detail_view(const PlotCell& cell);
// What a settled pass would write for one series for `view`; null when it writes nothing.
// Reads only snapshots: any thread may ask.
XYPtr settled_detail(const DetailView& view, downsampling::PassSeries& record);

// --- drawn data ---

// What an item draws, replaced whole.
void set_series_data(plot::PlotSeries& item, const XYPtr& data);
// The points whose X and Y are numbers, in X order, thinned with M4 (m4_gather) to `points` over
// the whole series (all of them when there are no more). Reads long inputs in parallel.
XYPtr preview_of(std::span<const double> x, std::span<const float> y,
                 std::size_t points = DROP_PREVIEW_POINTS);
// The same where `scan` is already known (scan_points of x and y).
XYPtr preview_of(std::span<const double> x, std::span<const float> y,
                 const data::downsample::PointScan& scan, std::size_t points = DROP_PREVIEW_POINTS);
XYPtr preview_of(const XYPtr& data, std::size_t points = DROP_PREVIEW_POINTS);

// The cell's secondary Y axis is on exactly while one of its series is on it.
void sync_secondary_y_axis(PlotCell& cell);

// --- creating and rebuilding ---

// One dropped series, prepared off the UI thread: its data, where it came from, and a
// preview to draw first.
struct PreparedSeries {
  document::Id file = 0;     // the uid of the file's record
  std::string column_name;   // the channel's column
  std::string display_name;  // the channel's name
  std::string file_label;
  data::DatasetPtr df;
  // The time axis and the column (32-bit floats) as read; what normal_series is made from.
  data::ColumnPtr x_column;
  data::ColumnPtr y_column;
  XYPtr normal_series;  // __index__ and the column, NaN kept; null while still being built
  // The columns read in place where every point has numbers and X ascends (then they are
  // the pyramid's level 0 and normal_series as they stand); else null.
  XYPtr clean_points;
  PyramidPtr pyramid;  // null while still being built
  XYPtr preview;       // at most DROP_PREVIEW_POINTS points, no NaN Y
  double data_xmin = std::numeric_limits<double>::quiet_NaN();
  double data_xmax = std::numeric_limits<double>::quiet_NaN();
  bool use_timestamp = false;
  bool live = false;  // of a live stream's file: its gap rows break the line
  std::shared_ptr<const data::DatasetMetadata> metadata;
};

// The draw data of a prepared series: its data, pyramid, table, extent and metadata.
SeriesDrawDataPtr prepared_draw_data(const PreparedSeries& prepared);

// The record of a dropped series, before its item is made: its label, the drop's name, column,
// file and timestamp switch, and the template's type, axis and transform factors (`choice`).
document::Series dropped_series_record(const PreparedSeries& prepared, const SeriesChoice& choice);

// A series item for a drop onto `cell` showing `record` (dropped_series_record): hidden,
// without parent, drawing the preview, with fresh draw data and its decorations, which may
// give `record` the X factors and "Link files" flag of its file's linked series. Null when
// creation failed (logged "Error creating PlotLine for <name>: <error>").
std::shared_ptr<plot::PlotSeries> create_plotline(PlotCell& cell, const PreparedSeries& prepared,
                                                  document::Series& record);

// A series item drawing `data` as recreate_plot_line makes it, showing `record` (its label,
// type, axis, transform factors and "Link files" flag, which its decorations may change), but
// on no cell yet: for whoever hands it to the series binder with its record (add_drawn_series),
// which attaches it.
std::shared_ptr<plot::PlotSeries> make_plot_line(PlotCell& cell, document::Series& record,
                                                 SeriesDrawDataPtr data,
                                                 const plot::PlotSeries* replaced = nullptr);

// A series item made as make_plot_line makes it, drawing `data` as `record` says: its label,
// type, axis, "Link files" flag, transform factors and whether it is shown. Its
// decorations may give `record` the X factors and flag of its file's linked series.
std::shared_ptr<plot::PlotSeries> make_record_line(PlotCell& cell, document::Series& record,
                                                   SeriesDrawDataPtr data);

}  // namespace trazzo::plotting
