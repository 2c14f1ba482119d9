#pragma once
// The saved form of a plot cell's confidence bands: one record per band, naming its base
// series by label and by its place among the cell's saved series (a file keeps no uid; the place
// tells apart two series of one label) with the band's six parameters, which a save writes from
// the cell's record alone (document::saved_bands), and the bands rebuilt from those records when
// a workspace or a tab copy is loaded. A band's own label is not saved:
// a rebuilt band carries the generated one. Rebuilding records no undo step.

#include <string>
#include <vector>

#include "document/fwd.hpp"
#include "plotting/cell_codec.hpp"

namespace trazzo::plotting {

// The band records of a loaded cell (`read`, a workspace file's or a tab copy's) as the live
// document holds them in `held`, the cell's record holding its series: each around the held
// series at the place the record names (`series_at`: the uid of the held record of each of
// `read`'s series, by its place, 0 for one not held), when that is a line or stairs series of the
// record's label, else around the first line or stairs series of the cell with that label (a
// file that names no place), in the form a band made here takes, under a uid of its own. A record
// without a label or without such a series (a warning), or a broken one (one read as no mapping
// or with a value it cannot use, document::Band; an error), is kept as read, marked
// `unreadable`, showing nothing, for a save to write back.
std::vector<document::Band> loaded_bands(const document::Cell& read,
                                         const std::vector<document::Id>& series_at,
                                         const document::Cell& held);

// Shows the band records the cell's record holds, each masked when it says so (one already shown
// is left as it is, its window settled); gives each it cannot show as "confidence band N (why)",
// N counted from 1.
std::vector<std::string> show_held_bands(PlotCell& cell);

// The cell's bands (document::Cell::bands): show_held_bands, naming what it cannot show in the
// rebuild's warning.
CellRecordCodec band_record_codec();

}  // namespace trazzo::plotting
