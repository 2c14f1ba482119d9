#pragma once
// The saved form of a plot cell's markup: one record per item, keyed by "type" and that
// type's fields, and the items rebuilt from those records when a workspace or a tab copy is
// loaded. Each kind of markup item is one entry of the table in annotation_io.cpp
// (annotation_kinds.hpp). Rebuilding records no undo step.

#include "plotting/cell_records.hpp"

namespace trazzo::plotting {

// The records of the cell: its free text annotations (those not at the place of a markup
// item, where the items' own labels sit), then its markup items container by container.
// A failure ends the list early and is logged.
Json serialize_annotations(const PlotCell& cell);

// Rebuilds the items of `records` in the cell, each markup item in a container of its own,
// with everything its record holds: a record without a colour or size gives the item the one
// a new item takes. The first bad record ends the rebuild (logged); what was rebuilt stays.
void recreate_annotations(PlotCell& cell, const Json& records);

// The cell record's "annotations" list.
CellRecordCodec annotation_record_codec();

}  // namespace trazzo::plotting
