#pragma once
// The confidence bands of a plot tab: creating a band around a plotted series, recalculating
// it after a parameter or its base series changed, relabelling and deleting it.
//
// A band's parameters and its base series (by the uid of the series' record) are its record's in
// the live document: each of these writes the record and the band item follows
// (plotting/bands/band_binding.hpp). None of these records an undo step (plotting/commands/bands
// does) and none throws: each catches and logs its own failures. UI thread only. A recalculation
// settles the window and the half-width only, with a bisection on the base's finest level; the band
// is drawn at once from the points its series shows, and the downsampling pass then cuts it from
// the base's levels for the view, so a slider drag over a series of millions of points stays
// smooth. Creation scans the series' full data once, in parallel. Only a base without levels (none
// built, or building them failed) has them built for its band.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/identity.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bands/band_record.hpp"

namespace trazzo::plotting {

class CellGrid;
class PlotCell;

// Creation arguments; a window end left out is the cell's visible X range at creation.
struct BandArgs {
  double percentage = 10.0;
  std::optional<double> start_time;
  std::optional<double> end_time;
  std::string mode{kPercentMode};
  std::optional<double> absolute;
};

// Puts a new band around `base_series` in its cell, with its popup. Refusals are logged ("Base
// series has no user_data", "Base series has no normal_series data", "Base series has no data",
// "Error adding confidence band: ..."); nothing is created then.
void add_confidence_band(CellGrid& subplot, plot::PlotSeries& base_series, const BandArgs& args);

// Recomputes the band from its base series (the line or stairs item of its record's base series
// on its cell) and its parameters: window, half-width, label, popup controls, drawing.
void recalculate_confidence_band(CellGrid& subplot, plot::PlotSeries& band);

// Setters: store one parameter of a band and recalculate it; an item that is no band is left
// alone. No undo step.
void update_confidence_band_start(CellGrid& subplot, plot::PlotSeries& band, double new_start);
void update_confidence_band_end(CellGrid& subplot, plot::PlotSeries& band, double new_end);
void update_confidence_band_percentage(CellGrid& subplot, plot::PlotSeries& band,
                                       double new_percentage);
void update_confidence_band_absolute(plot::PlotSeries& band, double new_absolute);

// Every band of `series` follows its new data (a transform, live data, a recomputed channel).
void update_confidence_bands_for_series(CellGrid& subplot, const plot::PlotSeries& series);
// Every band of `series` shows a label made from the series' current label (its record is left
// alone: it names its base series by uid).
void show_band_labels(const plot::PlotSeries& series);
// Takes the band's record out of the live document, and with it the band off its cell.
void delete_confidence_band(plot::PlotSeries& band);

// Whether any child of `cell` is a confidence band.
bool has_confidence_bands(const PlotCell& cell);
// The bands around the series record `series` on `cell`, in child order.
std::vector<std::shared_ptr<plot::PlotSeries>> bands_around(const PlotCell& cell,
                                                            document::Id series);
// The bands of `series` on its cell, in child order; none when the series is on no cell or shows
// no record.
std::vector<std::shared_ptr<plot::PlotSeries>> confidence_bands_of(const plot::PlotSeries& series);
// The band item with this id on any of the cells (a tab's); null when none.
std::shared_ptr<plot::PlotSeries> find_band(const std::vector<std::shared_ptr<PlotCell>>& cells,
                                            commands::ItemId id);
// Every band of the cell takes its base series' colour (fill with alpha 100).
void recolour_bands(const PlotCell& cell);

}  // namespace trazzo::plotting
