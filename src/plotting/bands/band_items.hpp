#pragma once
// The band items themselves, as the binder makes, reshapes and drops them from the records of
// the live document (band_binding.cpp). Everything else changes a band through bands.hpp,
// which writes its record.

#include <memory>
#include <optional>

#include "plot/plot_item.hpp"
#include "plotting/bands/bands.hpp"

namespace trazzo::plotting {

// The parameters of a new band around `base_series`: `args` with the window left out taken
// from the cell's visible X range. None when the series cannot carry a band (logged as
// add_confidence_band logs it).
std::optional<BandParams> band_params_for(const plot::PlotSeries& base_series,
                                          const BandArgs& args);

// A band item of the band record `record` around `base_series` (drawn unmasked), with its
// popup, filed last under the series; null when none could be made (logged).
std::shared_ptr<plot::PlotSeries> make_band_item(CellGrid& subplot, plot::PlotSeries& base_series,
                                                 document::Id record);
// Shows the band's parameters again on its item, from its base series; the parameters drawn,
// the window settled (settle_band_window), or none when it could not be drawn (logged).
std::optional<BandParams> reshape_band_item(CellGrid& subplot, plot::PlotSeries& band);
// Takes the item off its cell.
void drop_band_item(plot::PlotSeries& band);

// The line or stairs item of the series record `series` on `cell`; null when none stands there.
std::shared_ptr<plot::PlotSeries> base_line_on(const PlotCell& cell, document::Id series);
// The base series of a band item on its cell; null when it is gone.
std::shared_ptr<plot::PlotSeries> base_of_band(const plot::PlotSeries& band);
// Puts for a window end of 0 the first or last X of `base`, as a recalculation does.
void settle_band_window(const plot::PlotSeries& base, BandParams& params);

}  // namespace trazzo::plotting
