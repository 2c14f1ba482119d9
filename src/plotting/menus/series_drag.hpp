#pragma once
// Dragging a plotted series by its legend entry onto another plot cell. A press and release on
// the entry stays the legend's own click (show or hide the series): the entry becomes a drag
// source only once the pointer has left it with the left button held. While the drag runs a
// small window "Moving: <label>" follows the pointer.

#include <memory>
#include <string>

#include "gui/item.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

class PlotTab;
class PlotCell;

// How long after a release on a legend entry the entry's cell is told its content changed.
inline constexpr double legend_release_refresh_seconds = 0.05;

// Installs the legend-entry drag behaviour on a new series item of one of `subplot`'s cells.
void add_drag_tooltip_handlers(PlotTab& subplot, plot::PlotSeries& line);

// The grid's one drag tooltip: shown when a legend drag begins (replacing any earlier one),
// removed on release, by another drag or by a skipped move.
void show_drag_tooltip(PlotTab& subplot, const std::string& series_name);
void cleanup_drag_tooltip(PlotTab& subplot);
// The tooltip window the grid shows now, if any.
std::shared_ptr<gui::Item> drag_tooltip(const PlotTab& subplot);

// A legend entry dropped on `target` of `receiver`: moves the series there as one undo step of
// the tab that owns the series. A drop on the series' own cell, or of a series no longer in any
// cell, only removes the drag tooltip.
void handle_legend_drop(PlotTab& receiver, PlotCell& target,
                        const std::shared_ptr<plot::PlotSeries>& line);

// Makes every series item built from now on draggable by its legend entry and gives its legend
// popup the series commands' entries. Installing twice changes nothing.
void install_series_edit();

}  // namespace trazzo::plotting
