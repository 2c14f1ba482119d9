#pragma once
// The saved form of a plot cell's confidence bands: one record per band, naming its base
// series by label and by its place among the cell's saved series (a file keeps no uid; the place
// tells apart two series of one label) with the band's six parameters, which a save writes from
// the cell's record alone (document::saved_bands), and the bands rebuilt from those records when
// a workspace or a tab copy is loaded. A band's own label is not saved:
// a rebuilt band carries the generated one. Rebuilding records no undo step.

#include <string>
#include <vector>

#include "plotting/cell_records.hpp"

namespace trazzo::plotting {

// Adds a band for each record of `saved` (a saved cell record, the cell at `saved.index` of the
// tab `tab` rebuilds), to the live document, around the series rebuilt from the place the
// record names, when that is a line or stairs series of the record's label, else around the
// first line or stairs series of the cell with that label (a file that names no place); the
// record then names that series by uid, masked when the record says so. A record without a
// label or without such a series (a warning), or a broken one (one read as no mapping or with a
// value it cannot use, document::Band; an error), stays in the cell's record as read, showing
// nothing, marked `unreadable`, for a save to write back. Gives those records, each as
// "confidence band N (why)", N counted from 1.
std::vector<std::string> rebuild_confidence_bands(PlotCell& cell, const document::Cell& saved,
                                                  const TabRebuild& tab);

// The cell's bands (document::Cell::bands).
CellRecordCodec band_record_codec();

}  // namespace trazzo::plotting
