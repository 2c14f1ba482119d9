#pragma once
// The saved form of a plot cell's markup: one record per item, keyed by "type" and that
// type's fields, and the items rebuilt from those records when a workspace or a tab copy is
// loaded. Rebuilding records no undo step.

#include "plot/plot_item.hpp"
#include "workspace/records.hpp"

namespace trazzo::workspace {

// The records of the cell: its free text annotations (those not at the place of a markup
// item, where the items' own labels sit), then its markup items container by container.
// A failure ends the list early and is logged.
Json serialize_annotations(const plot::Plot& cell);

// Rebuilds the items of `records` in the cell, each markup item in a container of its own.
// The first bad record ends the rebuild (logged); what was rebuilt stays.
void recreate_annotations(plot::Plot& cell, const Json& records);

}  // namespace trazzo::workspace
