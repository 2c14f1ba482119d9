#include "plotting/bound_items.hpp"

#include "core/app_context.hpp"
#include "document/model.hpp"
#include "gui/containers.hpp"
#include "plotting/cell_grid.hpp"

namespace trazzo::plotting {

BoundItems& bound_items() {
  // Never destroyed: items that outlive the program's statics still unbind.
  static BoundItems& items = *new BoundItems;
  return items;
}

BookRecord::BookRecord(gui::Tab& book, document::Id record) : uid_(record) {
  if (!live_document().holds_book(record))
    throw document::UnknownRecord(document::UnknownRecord::Kind::book, record);
  bound_items().books[uid_] = std::static_pointer_cast<gui::Tab>(book.shared_from_this());
}

BookRecord::~BookRecord() {
  bound_items().books.erase(uid_);
  if (live_document().holds_book(uid_)) live_document().remove_book(uid_);
}

CellGrid* bound_grid(document::Id uid) {
  const auto& tabs = bound_items().tabs;
  const auto it = tabs.find(uid);
  return it == tabs.end() ? nullptr : it->second;
}

PlotTab* bound_tab(document::Id uid) {
  auto* grid = bound_grid(uid);
  return grid ? &grid->plot_tab() : nullptr;
}

PlotCell* bound_cell(document::Id uid) {
  const auto& cells = bound_items().cells;
  const auto it = cells.find(uid);
  return it == cells.end() ? nullptr : it->second;
}

std::shared_ptr<plot::PlotSeries> bound_series(document::Id uid) {
  const auto& series = bound_items().series;
  const auto it = series.find(uid);
  auto item = it == series.end() ? nullptr : it->second.lock();
  return item && live_document().holds_series(uid) ? item : nullptr;
}

PlotCell* bound_cell(const document::Model& model, document::Id uid) {
  return &model == &live_document() ? bound_cell(uid) : nullptr;
}

std::shared_ptr<plot::PlotSeries> bound_series(const document::Model& model, document::Id uid) {
  return &model == &live_document() ? bound_series(uid) : nullptr;
}

void complete_tab_record(document::Id tab) {
  const auto& complete = core::app().services<TabCompletion>().complete_tab;
  if (auto* item = bound_tab(tab); item && complete) complete(*item);
}

std::shared_ptr<const void> claim_parked_series(document::Id uid) {
  auto& unclaimed = bound_items().unclaimed_series;
  const auto it = unclaimed.find(uid);
  if (it == unclaimed.end()) return nullptr;
  std::shared_ptr<const void> held = std::move(it->second);
  unclaimed.erase(it);
  return held;
}

std::shared_ptr<gui::Tab> bound_book(document::Id uid) {
  const auto& books = bound_items().books;
  const auto it = books.find(uid);
  return it == books.end() ? nullptr : it->second.lock();
}

void visit_bound_books(const gui::Item* bar, const std::function<bool(gui::Tab&)>& visit) {
  for (const document::Book& record : live_document().document().plot_books)
    if (auto item = bound_book(record.uid);
        item && item->parent() && (!bar || item->parent() == bar) && !visit(*item))
      return;
}

std::vector<std::shared_ptr<gui::Tab>> bound_books(const gui::Item* bar) {
  std::vector<std::shared_ptr<gui::Tab>> items;
  visit_bound_books(bar, [&](gui::Tab& item) {
    items.push_back(std::static_pointer_cast<gui::Tab>(item.shared_from_this()));
    return true;
  });
  return items;
}

}  // namespace trazzo::plotting
