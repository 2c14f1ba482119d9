#pragma once
// The kinds of markup item a plot cell saves, one entry each in the table of annotation_io.cpp,
// by the "type" their records carry: how an item of the kind writes its fields, how the item is
// rebuilt from its fields, shows new ones and goes. Where a kind's item draws a label of its own
// and with what text, which a save reads from the record alone, is a row of
// document/markup_kinds.hpp.
// A cell's free text annotations are no entry: they are the cell's own items, not markup in a
// container. A kind the user adds by hand also has its entry in the cell's "Add Annotations"
// menu (plotting/plot_menu_annotations), with its Ctrl shortcut and the command that adds it.
// The live document holds each item's record; its kind's load, show and remove are how the
// binder (markup_binder.hpp) makes, moves and takes out the item as the record changes, and its
// normaliser turns a saved record into the one a rebuild adds. A new kind is its type in
// document/markup_kinds.hpp (with the place and text of its own label, if it draws one), its
// item in annotations/, its fields in markup_fields.hpp, its commands in commands/annotations,
// one entry of the table and, when the user adds it by hand, one of the menu's; the
// table-driven test tests/plotting/annotation_kinds_test.cpp walks every entry.

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "document/fwd.hpp"
#include "plot/draw_in_plot.hpp"
#include "plotting/cell_codec.hpp"

namespace trazzo::plotting {

struct AnnotationKind {
  // The record's "type"; saved files keep it, never renamed.
  std::string_view type;
  // The item's fields, in the order its record keeps them after its type (a workspace load
  // writes these into the records it rebuilds); none for an item of another kind. Unset for
  // kinds that are only read (files of earlier versions hold them), whose records stay as read.
  std::function<std::optional<Json>(const gui::Item& item)> save;
  // Rebuilds the item from its fields in the container made for it.
  std::function<void(plot::Plot& cell, plot::DrawInPlot& container, const Json& record)> load;
  // The fields the kind's save writes of the item its load makes from `record`, found from the
  // record alone: a field it lacks or cannot use takes the item's default, a missing colour the
  // next of the kind's theme cycle among `cell`'s records (as many items of its kind stand in
  // the cell as it holds records). Raises what the load raises for a bad value. A kind without
  // `save` gives the record's fields back once it has read them, and its record stays as read.
  std::function<Json(const Json& record, const document::Cell& cell)> normalise = {};
  // Shows new fields on an item the kind's load made (a move, a new text); false when the item
  // cannot show them in place, which then is made afresh. Unset: always made afresh.
  std::function<bool(gui::Item& item, const Json& record)> show = {};
  // Takes the item out of its cell with what it draws elsewhere (its axis tag, its labels).
  // Unset: its container goes.
  std::function<void(gui::Item& item)> remove = {};
};

// In the order a cell's markup is matched against them.
const std::vector<AnnotationKind>& annotation_kinds();

}  // namespace trazzo::plotting
