#include "plotting/structure_binding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/logging.hpp"
#include "core/workspace_state.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_books_overlays.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

gui::TabBar* shown_book_bar = nullptr;  // where new book records show

std::size_t index_among(const std::vector<std::shared_ptr<gui::Item>>& items,
                        const gui::Item* item) {
  return static_cast<std::size_t>(
      std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.get() == item; }) -
      items.begin());
}

// Puts `item` among its siblings where `in_order` (the items of its records, in the records'
// order, it among them) says: before the item of the next record, else after the one before.
void place_as_recorded(gui::Item& item, const std::vector<gui::Item*>& in_order) {
  const auto* parent = item.parent();
  const auto k = static_cast<std::size_t>(std::find(in_order.begin(), in_order.end(), &item) -
                                          in_order.begin());
  if (!parent || k == in_order.size()) return;
  const auto& siblings = parent->children();
  const std::size_t from = index_among(siblings, &item);
  // The index of a sibling once `item` is out of the list.
  const auto without_item = [&](const gui::Item* sibling) {
    const std::size_t at = index_among(siblings, sibling);
    return at > from ? at - 1 : at;
  };
  if (k + 1 < in_order.size())
    item.move_to(without_item(in_order[k + 1]));
  else if (k > 0)
    item.move_to(without_item(in_order[k - 1]) + 1);
}

}  // namespace

BooksShownOn::BooksShownOn(gui::TabBar& book_bar) : before_(shown_book_bar) {
  shown_book_bar = &book_bar;
}

BooksShownOn::~BooksShownOn() { shown_book_bar = before_; }

gui::TabBar* book_bar_shown() { return shown_book_bar; }

std::shared_ptr<gui::Tab> add_plot_book(gui::TabBar& book_bar, std::optional<std::string> label,
                                        OtherOverlays others) {
  core::debug_logger().debug("Adding new plot book");
  core::workspace_state().mark_dirty();
  if (others == OtherOverlays::hide)
    for (const auto& other : bound_books(&book_bar)) hide_all_overlays_in_book(*other);
  // The book's record comes first, with its first plot tab, and the binder makes its items.
  document::Book record;
  record.name = label ? *label : fmt::format("Book {}", count_tabs(book_bar) + 1);
  record.plots.emplace().push_back(new_tab_record("Plot 1"));
  const BooksShownOn here(book_bar);
  return bound_book(live_document().add_book(std::move(record)));
}

void show_structure(const document::BookAdded& change) {
  if (bound_book(change.book)) return;
  if (auto* bar = book_bar_shown()) make_book(*bar, change.book);
}

void show_structure(const document::BookRemoved& change) {
  auto item = bound_book(change.book);
  if (item && item->parent()) remove_book_items(*item);
}

void show_structure(const document::TabAdded& change) {
  if (bound_tab(change.tab)) return;
  const auto book = bound_book(change.book);
  const auto bar = book ? plot_tab_bar_of(*book) : nullptr;
  if (bar) make_plot_tab(*bar, live_document().tab(change.tab).name, change.tab);
}

void show_structure(const document::TabRemoved& change) {
  auto* widget = bound_tab(change.tab);
  auto item = widget ? std::dynamic_pointer_cast<gui::Tab>(widget->tab()) : nullptr;
  if (item && item->parent()) remove_tab_items(*item);
}

void show_structure(const document::TabMoved& change) {
  auto* widget = bound_tab(change.tab);
  auto item = widget ? widget->tab() : nullptr;
  if (!item) return;
  if (change.from_book != change.book) {
    // Into the other book's bar, in that book's colours.
    const auto book = bound_book(change.book);
    const auto bar = book ? plot_tab_bar_of(*book) : nullptr;
    if (!bar) return;
    attach_plot_tab(*bar, item);
    auto* look = item->data<PlotTabData>();
    if (const auto* colours = book->data<BookTabData>(); look && colours) {
      look->book_color = colours->book_color;
      look->color_index = colours->color_index;
    }
  }
  std::vector<gui::Item*> in_order;
  for (const auto& tab : bound_tabs_of_book(change.book))
    if (auto shown = tab->tab(); shown && shown->parent() == item->parent())
      in_order.push_back(shown.get());
  place_as_recorded(*item, in_order);
}

void show_structure(const document::BookMoved& change) {
  auto item = bound_book(change.book);
  if (!item || !item->parent()) return;
  std::vector<gui::Item*> in_order;
  for (const auto& book : bound_books(item->parent())) in_order.push_back(book.get());
  place_as_recorded(*item, in_order);
}

}  // namespace trazzo::plotting
