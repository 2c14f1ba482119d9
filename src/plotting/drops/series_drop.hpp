#pragma once
// Series dropped onto plot cells. A drop reads its series and makes a preview of each on
// workers, then makes the new items with their previews in short slices on the UI thread and
// records ONE undo step; the pyramids are built meanwhile, in parallel, and once they are
// ready every series draws the detail of its cell's view. The UI thread never waits: a progress
// window keeps drawing while the work runs. A drop that fails part-way takes back what it added and
// closes its window.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/drops/drop_sources.hpp"

namespace trazzo::plotting {

class PlotCell;
class PlotTab;

// Drops from 10 series on show the progress window, as do drops that must read from disk.
inline constexpr std::size_t progress_popup_from_series = 10;

// Called on the UI thread when a drop is over, with the items it made (possibly none).
using DropDone = std::function<void(const SeriesItems& created)>;

struct CellDropOptions {
  bool record_undo = true;       // one "Add Line" / "Add {n} Lines" step
  bool clear_selection = false;  // the drop came from the sidebar's selection
  bool keep_zoomed_y = false;    // Y fits only where it showed its fit (y_axes_showing_fit)
  DropDone on_done;
};

// Drops `sources` onto `cell`, in natural order of their labels.
void drop_series_on_cell(PlotTab& subplot, PlotCell& cell, std::vector<SeriesSource> sources,
                         CellDropOptions options = {});

// A programmatic drop of one channel onto `cell` (live reloads, templates): no undo step, the
// selection left alone. `on_done` gets the one new item, or nothing when the channel is no
// channel of an open file or its series could not be plotted. Never throws.
void simulate_series_drop(PlotTab& subplot, const files::ChannelRef& channel, PlotCell& cell,
                          DropDone on_done = {}, bool keep_zoomed_y = false);

// One pending drop of a batch.
struct DropPair {
  SeriesSource source;
  std::weak_ptr<PlotCell> cell;
};

// Drops the pairs in order as one batch: one "Applying Template..." window, one pass of
// follow-up work over the tab, one "Distribute ..." undo step. Nothing happens for no pairs.
void run_batch_drops(PlotTab& subplot, std::vector<DropPair> drops, std::string source_label,
                     DropDone on_done = {});

// What a cell's drop target does with a drop: the channels a drag of sidebar series rows
// carries are plotted, a series' legend entry moves that series here.
void on_series_drop(PlotTab& subplot, PlotCell& cell, const gui::DropData& drop);

// Which Y axes of a cell to fit.
struct YAxes {
  bool y1 = true;
  bool y2 = true;
};
// The Y axes of a cell that show their fit, or show nothing yet: what to fit again once its data
// changes, so that a view the user zoomed or panned keeps its range.
YAxes y_axes_showing_fit(const PlotCell& cell);
// Fits a cell's Y axes to its series now (the template's Y ends winning), or 0.05 s later.
void fit_y_axes(PlotCell& cell, YAxes axes = {});
void delayed_y_fit(PlotCell& cell, YAxes axes = {});
// Fits the X axis of `source` to its series and gives the other cells of its tab that range, as
// a drop onto an empty grid does.
void fit_x_across_tab(PlotCell& source);

}  // namespace trazzo::plotting
