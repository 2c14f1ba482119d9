#pragma once
// What the series commands, the legend popup and legend drags change on a plot tab's series:
// rename, primary or secondary Y axis, delete and rebuild, type change and moves between
// cells, tabs and books. None of these records an undo step; the commands in
// plotting/commands/series_edit do.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plot/plot_item.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {

class PlotCell;

// The name the series shows, without the axis suffix: the display name of the record it shows
// in the live document, else its label.
std::string display_name_of(const plot::PlotSeries& line);
// The legend label for an axis: the display name without a trailing " on Y2", with " on Y2"
// for the secondary axis.
std::string y2_labelled(const plot::PlotSeries& line, bool secondary);

// Puts a series on Y2 or Y1 (through its record in the live document when it is on a cell).
void set_line_y_axis(plot::PlotSeries& line, bool secondary);
// Shows the axis on the series item: its item record, its bands, its label, the cell's Y2 axis
// (fitted when a series arrives on it) and the popup's axis entry.
void show_series_axis(plot::PlotSeries& line, bool secondary);
// Shows a display name on the series item: its legend label and its bands'.
void show_series_name(plot::PlotSeries& line, const std::string& name);

// A series' confidence bands (confidence_bands_of, bands_around), taken out of their cell whole
// (they keep their ids and their records, off the live document meanwhile), so that a moved or
// restored series, or a scatter drawn as a line again, gets the very same bands back.
using BandList = std::vector<std::shared_ptr<plot::PlotSeries>>;
BandList take_bands(BandList bands);
// Puts `bands` of `line` among its cell's children: each after the child it followed when it
// last left this cell, where that still stands there at or after the line (a series put back in
// its place), else right after the line and the bands before it (a line rebuilt, or moved to a
// cell anew).
void place_bands(plot::PlotSeries& line, const BandList& bands);
// Attaches `bands` in their cell on the axes of `line`, around the record it shows, in their
// places (place_bands).
void restore_bands(plot::PlotSeries& line, const BandList& bands);

// What a series item newly on `cell` settles there: the second Y axis when it draws on it, and
// its drawn data derived with its factors.
void settle_plot_line(PlotCell& cell, plot::PlotSeries& item);

// Rebuilds a series item from `draw_data` (which the new item keeps as it is) in the place of
// `replaced` (a type change, a move to `cell`), whose series record it takes over: appended to
// `cell`, labelled `label`, drawing the coarsest pyramid level (or the numbers of
// normal_series) as `type`, on the axis of that series record (else of `replaced`), with its
// decorations and the transform factors of the record it takes over. While `draw_data` is
// still being built the item draws what `replaced` draws.
std::shared_ptr<plot::PlotSeries> recreate_plot_line(PlotCell& cell, std::string label,
                                                     SeriesType type, SeriesDrawDataPtr draw_data,
                                                     const plot::PlotSeries& replaced);

// Draws the series as `type`: through its record in the live document when it is on a cell,
// whose binder then rebuilds the item (set_line_series_type).
void change_series_type(plot::PlotSeries& line, SeriesType type);
// Rebuilds the series as `type` in its slot and forwards its id to the new item, which keeps
// the series' record. A line or stairs series keeps its bands; a scatter gets none.
std::shared_ptr<plot::PlotSeries> set_line_series_type(plot::PlotSeries& line, SeriesType type);
// Rebuilds the series in its slot drawing `data`, new data of its column (a file read again):
// as a type change rebuilds it, and its bands are computed again around the new data.
std::shared_ptr<plot::PlotSeries> replace_series_data(plot::PlotSeries& line,
                                                      SeriesDrawDataPtr data);
// What both do: the series rebuilt in its slot as `type`, drawing `data`; the new item takes its
// record, its id (forwarded) and, as a line or stairs series, its bands.
std::shared_ptr<plot::PlotSeries> rebuild_series_item(plot::PlotSeries& line, SeriesType type,
                                                      SeriesDrawDataPtr data);

// Moves a series of a cell to `target` (of any tab): the new item is built, last on the target
// cell, before the old one goes, and the bands go with it. `had_series` tells whether the
// target tab held any series before. Returns none when the move was skipped or failed, and
// then nothing has changed.
std::shared_ptr<plot::PlotSeries> move_series_between_plots(plot::PlotSeries& line,
                                                            PlotCell& target, bool had_series);

}  // namespace trazzo::plotting
