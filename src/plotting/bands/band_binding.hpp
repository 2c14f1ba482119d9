#pragma once
// The cells' confidence bands as the live document holds them, and the band items that show
// them. Whatever makes, changes or drops a band writes its record in the document; the binder
// hears the change and makes, reshapes or removes the band item of that record.

#include <cstddef>
#include <memory>
#include <optional>

#include "document/model.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bands/band_record.hpp"

namespace trazzo::plotting {

class PlotCell;

// What the binder does with each change of a band: a new record gets a band item around its
// base series on the record's cell (unless an item of that record is already there: a band
// given back with its series), a changed record reshapes its item, a removed one takes it off.
void show_band(const document::BandAdded& change);
void show_band(const document::BandChanged& change);
void show_band(const document::BandRemoved& change);

// The band item of a record on its cell; null when none shows it.
std::shared_ptr<plot::PlotSeries> bound_band(document::Id uid);

// Adds `record` to the cell of `base` as a band around `base` (its base series the record of
// `base`), at `at` among the cell's band records (last when none is given), and gives the band
// item made of it; null, with the record taken out again, when none could be made, and for a
// `base` that shows no record (the reason is logged).
std::shared_ptr<plot::PlotSeries> add_live_band(const plot::PlotSeries& base, document::Band record,
                                                std::optional<std::size_t> at = std::nullopt);

// The parameters a band item shows: those of its record, or of the record it keeps while lifted
// (below); the defaults for an item of no record.
BandParams band_params(const BandUserData& band);
// The uid of the series record the band item goes around, read as band_params reads; 0 for none.
document::Id band_base(const BandUserData& band);

// Writes `params` into the record of the band item `band` (its base label kept), the window
// settled as a recalculation settles it. False when the document holds no record of it.
bool write_band_params(const plot::PlotSeries& band, BandParams params);

// Takes the record of `band` out of the document, kept on the item, while the band is off its
// cell with its base series; gives it back once the band stands on `cell` again, around the series
// record `base`.
void lift_band_record(plot::PlotSeries& band);
void restore_band_record(plot::PlotSeries& band, const PlotCell& cell, document::Id base);

}  // namespace trazzo::plotting
