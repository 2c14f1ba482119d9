#pragma once
// The markup records of the live document shown on the cells that hold them, through the
// annotation kinds table (annotations/annotation_io.hpp): a record added makes its item, a
// record rewritten moves or restyles it, a record removed takes it out. The document binder
// hands every markup change of a bound cell to these. A record its kind cannot rebuild shows
// nothing; the edit that added it stands, and the bus logs why. It keeps what shows each record
// (annotations/markup_records.hpp), where an item finds the record it shows.

#include <memory>

#include "document/model.hpp"
#include "plotting/annotations/markup_records.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

class PlotCell;

void show_markup_change(const document::MarkupAdded& change);
void show_markup_change(const document::MarkupChanged& change);
void show_markup_change(const document::MarkupRemoved& change);

// The items of a cell's records go with the cell: forgets them before the cell's record goes.
void forget_markup_items(document::Id cell);

}  // namespace trazzo::plotting
