#pragma once
// The saved form of a plot cell's markup: one record per item, its kind (the "type" of its
// saved record) and that kind's fields, held by the live document, which a save writes from the
// cell's record alone (document::saved_markup); and the items rebuilt from those records when a
// workspace or a tab copy is loaded. Each kind of markup item is one entry
// of the table in annotation_io.cpp (annotation_kinds.hpp). Rebuilding records no undo step.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/fwd.hpp"
#include "plotting/cell_codec.hpp"

namespace trazzo::plotting {

// The record a save writes of `saved` once it is rebuilt in a cell holding `cell`'s records
// (those rebuilt before it), under a uid of its own: its kind's fields in their order, a field it
// lacks or cannot use as the item would take it, a missing colour or size the one a new item
// takes. A record of a kind the program only reads, or does not know, stays as read. Raises for
// a record read as no mapping or with a value its kind cannot use.
document::Markup normalised_markup(const document::Markup& saved, const document::Cell& cell);

// The records of a loaded cell's markup (a workspace file's, a tab copy's) as the live document
// holds them, each normalised in `cell` holding the records before it (normalised_markup), under
// a uid of its own. A record the rebuild cannot show stays as read (`as_read`).
std::vector<document::Markup> loaded_markup(const std::vector<document::Markup>& records,
                                            const document::Cell& cell);

// Why the kind of a record kept as read (`as_read`) in `cell` cannot use it; none for a record
// it can use, and for one not kept as read.
std::optional<std::string> unusable_markup(const document::Markup& record,
                                           const document::Cell& cell);

// Shows a markup record of `cell` that nothing shows yet and keeps what shows it among the shown
// records (shown_markup_items): what make_markup_item makes of it; for one kept as read whose kind
// cannot use it, what its kind's load made of it before its bad value (logged). Gives why such a
// record shows only that, empty for any other. Raises what make_markup_item raises.
std::string show_new_markup(PlotCell& cell, document::Id markup);

// What one record makes in the cell: the container of its markup item, or the free text
// annotation itself. Raises what rebuild_markup logs for a bad record, and leaves nothing of it.
std::shared_ptr<gui::Item> make_markup_item(PlotCell& cell, const document::Markup& record);
// Shows the record's fields on what make_markup_item made of it: in place where its kind can,
// else made afresh; gives what shows the record now.
std::shared_ptr<gui::Item> show_markup_item(PlotCell& cell, gui::Item& made,
                                            const document::Markup& record);
// Takes what make_markup_item made of a record of `kind` out of its cell, with what its item
// draws elsewhere.
void remove_markup_item(gui::Item& made, std::string_view kind);

// The cell's markup (document::Cell::markup): shows the records the cell's record holds.
CellRecordCodec annotation_record_codec();

}  // namespace trazzo::plotting
