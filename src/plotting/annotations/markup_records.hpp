#pragma once
// The markup records of the live document and the items that show them, found either way: what
// shows a record, and the record an item shows, so that what an item does on its own (its menu's
// Delete, the switch of its labels, the end of a drag) writes that record. The markup binder
// (markup_binder.hpp) and the rebuild of a loaded cell (annotation_io.hpp) keep them as they show
// the records.

#include <memory>
#include <string>
#include <unordered_map>

#include "document/fwd.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

// What shows the record `markup` (its item's container, or the free text annotation); null when
// nothing does.
std::shared_ptr<gui::Item> bound_markup(document::Id markup);

// The uid of the record of `plot` when it is a plot cell the live document holds; 0 otherwise,
// for plots whose markup lives on their items alone.
document::Id markup_record_cell(const gui::Item& plot);
// The record an item of a cell's markup shows (the item, its container or one of its parts);
// 0 when it shows none.
document::Id markup_record_of(const gui::Item& item);

// What shows a markup record, and the record's kind, which its removal still needs once the
// record is gone.
struct ShownMarkup {
  std::weak_ptr<gui::Item> item;
  std::string kind;
};
// The shown records by uid: only show_new_markup (annotation_io.hpp) and the markup binder write
// here.
std::unordered_map<document::Id, ShownMarkup>& shown_markup_items();

// ---- the items' own edits, which record no step: through the records they show ----

// Takes out the record `item` shows (a menu's Delete); false when it shows none.
bool remove_markup_record(const gui::Item& item);
// Sets `key` of the record `item` shows; false when it shows none.
bool write_markup_field(const gui::Item& item, const char* key, document::Json value);
// Takes out every linked line record of the group; false when the document holds none.
bool remove_linked_group(const std::string& line_id);

}  // namespace trazzo::plotting
