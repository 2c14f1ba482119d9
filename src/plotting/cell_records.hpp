#pragma once
// What plotting's features keep in a plot cell's document record (document/document.hpp): its
// markup, confidence bands and analysis module with its windows. A save writes those records
// from the cell's record alone (document::saved_cell, with no view, as the window-less tool
// does). A loaded tab's record holds them from the load on (tab_document.hpp: each feature's
// `loaded_*` gives them in the form the live document holds); once the tab's cells are made,
// after the cells' series and view, these codecs make each feature's items for its records. A new
// kind of markup is one entry in annotations/annotation_io.cpp and a new analysis module one entry
// in modules/module_registry.cpp; neither needs a codec. Copies of plot tabs pass through the same
// codecs, in memory. UI thread only.

#include <vector>

#include "plotting/cell_codec.hpp"

namespace trazzo::plotting {

// The codecs of a cell's record in the order a cell is rebuilt: a codec may rely on what those
// before it rebuilt.
const std::vector<CellRecordCodec>& cell_record_codecs();

}  // namespace trazzo::plotting
