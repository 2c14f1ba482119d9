#pragma once
// The markup records of the live document shown on the cells that hold them, through the
// annotation kinds table (annotations/annotation_io.hpp): a record added makes its item, a
// record rewritten moves or restyles it, a record removed takes it out. The document binder
// hands every markup change of a bound cell to these. A record its kind cannot rebuild shows
// nothing; the edit that added it stands, and the bus logs why. The other way, it finds the
// record an item shows, so that what an item does on its own (its menu's Delete, the switch of
// its labels, the end of a drag) writes that record.

#include <memory>

#include "document/model.hpp"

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

// What shows the record `markup` (its item's container, or the free text annotation); null when
// nothing does.
std::shared_ptr<gui::Item> bound_markup(document::Id markup);

// The uid of the record of `plot` when it is a plot cell the live document holds; 0 otherwise,
// for plots whose markup lives on their items alone.
document::Id markup_record_cell(const gui::Item& plot);
// The record an item of a cell's markup shows (the item, its container or one of its parts);
// 0 when it shows none.
document::Id markup_record_of(const gui::Item& item);
// Adds `record` to the cell's records with `made` already showing it: a workspace load makes
// its items itself, keeping what a bad record made before its bad value.
void add_shown_markup(PlotCell& cell, document::Markup record, std::shared_ptr<gui::Item> made);

}  // namespace trazzo::plotting
