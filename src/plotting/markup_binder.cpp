#include "plotting/markup_binder.hpp"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "plotting/annotations/annotation_io.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

// What shows a markup record: its item's container, or the free text annotation, and the
// record's kind, which its removal still needs once the record is gone.
struct Shown {
  std::weak_ptr<gui::Item> item;
  std::string kind;
};

std::unordered_map<Id, Shown>& shown_items() {
  // Never destroyed, as the binder: cells that outlive the program's statics still unbind.
  static auto& items = *new std::unordered_map<Id, Shown>;
  return items;
}

std::shared_ptr<gui::Item> item_of(Id markup) {
  const auto it = shown_items().find(markup);
  return it == shown_items().end() ? nullptr : it->second.item.lock();
}

// What a workspace load made of the record it adds now, which the add then shows.
struct Adopted {
  Id markup = 0;
  std::shared_ptr<gui::Item> made;
};
Adopted& adopted() {
  static Adopted pending;
  return pending;
}

}  // namespace

void show_markup_change(const document::MarkupAdded& change) {
  auto* cell = bound_cell(change.cell);
  if (!cell) return;
  const document::Markup& record = live_document().markup(change.markup);
  if (adopted().markup == change.markup) {
    shown_items()[change.markup] = {std::exchange(adopted(), {}).made, record.kind};
    return;
  }
  shown_items()[change.markup] = {make_markup_item(*cell, record), record.kind};
}

void show_markup_change(const document::MarkupChanged& change) {
  auto* cell = bound_cell(change.cell);
  if (!cell) return;
  const document::Markup& record = live_document().markup(change.markup);
  // A record that showed nothing before (its kind could not rebuild it) may show now.
  const auto item = item_of(change.markup);
  shown_items()[change.markup] = {
      item ? show_markup_item(*cell, *item, record) : make_markup_item(*cell, record), record.kind};
}

void show_markup_change(const document::MarkupRemoved& change) {
  const auto it = shown_items().find(change.markup);
  if (it == shown_items().end()) return;
  const Shown shown = std::move(it->second);
  shown_items().erase(it);
  if (const auto item = shown.item.lock()) remove_markup_item(*item, shown.kind);
}

void forget_markup_items(Id cell) {
  if (!live_document().holds_cell(cell)) return;
  for (const document::Markup& record : live_document().cell(cell).markup)
    shown_items().erase(record.uid);
}

std::shared_ptr<gui::Item> bound_markup(Id markup) { return item_of(markup); }

Id markup_record_cell(const gui::Item& plot) {
  const auto* cell = PlotCell::of(&plot);
  return cell && live_document().holds_cell(cell->record_uid()) ? cell->record_uid() : 0;
}

Id markup_record_of(const gui::Item& item) {
  const auto* plot = plot_of(item);
  const Id cell = plot ? markup_record_cell(*plot) : 0;
  if (!cell) return 0;
  for (const document::Markup& record : live_document().cell(cell).markup) {
    const auto shown = item_of(record.uid);
    if (!shown) continue;
    for (const gui::Item* at = &item; at && at != plot; at = at->parent())
      if (at == shown.get()) return record.uid;
  }
  return 0;
}

void add_shown_markup(PlotCell& cell, document::Markup record, std::shared_ptr<gui::Item> made) {
  adopted() = {record.uid, std::move(made)};
  try {
    live_document().add_markup(cell.record_uid(), std::move(record));
  } catch (...) {
    adopted() = {};
    throw;
  }
}

}  // namespace trazzo::plotting
