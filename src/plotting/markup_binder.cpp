#include "plotting/markup_binder.hpp"

#include <memory>
#include <utility>

#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/markup_records.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::Id;

void show_markup_change(const document::MarkupAdded& change) {
  auto* cell = bound_cell(change.cell);
  if (!cell) return;
  show_new_markup(*cell, change.markup);
}

void show_markup_change(const document::MarkupChanged& change) {
  auto* cell = bound_cell(change.cell);
  if (!cell) return;
  const document::Markup& record = live_document().markup(change.markup);
  // A record that showed nothing before (its kind could not rebuild it) may show now.
  const auto item = bound_markup(change.markup);
  shown_markup_items()[change.markup] = {
      item ? show_markup_item(*cell, *item, record) : make_markup_item(*cell, record), record.kind};
}

void show_markup_change(const document::MarkupRemoved& change) {
  const auto it = shown_markup_items().find(change.markup);
  if (it == shown_markup_items().end()) return;
  const ShownMarkup shown = std::move(it->second);
  shown_markup_items().erase(it);
  if (const auto item = shown.item.lock()) remove_markup_item(*item, shown.kind);
}

void forget_markup_items(Id cell) {
  if (!live_document().holds_cell(cell)) return;
  for (const document::Markup& record : live_document().cell(cell).markup)
    shown_markup_items().erase(record.uid);
}

}  // namespace trazzo::plotting
