#include "plotting/overlays.hpp"

#include "gui/ui_queue.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
namespace {

template <class Fn>
void for_each_plot_tab(const gui::Item& book_tab, Fn fn) {
  if (auto bar = find_tab_bar(book_tab))
    for (const auto& tab : plot_tabs_in_bar(*bar)) fn(*tab);
}

std::vector<std::shared_ptr<gui::Item>> books_of(const gui::TabBar& book_bar) {
  std::vector<std::shared_ptr<gui::Item>> books;
  for (const auto& child : book_bar.children())
    if (std::dynamic_pointer_cast<gui::Tab>(child)) books.push_back(child);
  return books;
}

}  // namespace

void hide_all_overlays_in_tab(const gui::Item& plot_tab) {
  if (auto widget = subplot_of(plot_tab))
    for (const auto& cell : widget->built_cells()) cell->hide_stats_overlay();
}

void show_all_overlays_in_tab(const gui::Item& plot_tab) {
  if (auto widget = subplot_of(plot_tab))
    for (const auto& cell : widget->shown_cells()) cell->show_stats_overlay();
}

void delete_all_overlays_in_tab(const gui::Item& plot_tab) {
  if (auto widget = subplot_of(plot_tab))
    for (const auto& cell : widget->built_cells()) cell->remove_stats_overlay();
}

void hide_all_overlays_in_book(const gui::Item& book_tab) {
  for_each_plot_tab(book_tab, hide_all_overlays_in_tab);
}

void show_all_overlays_in_book(const gui::Item& book_tab) {
  auto bar = find_tab_bar(book_tab);
  if (!bar) return;
  const auto tabs = plot_tabs_in_bar(*bar);
  if (tabs.empty()) return;
  auto selected = bar->shown_next();
  show_all_overlays_in_tab(selected ? *selected : *tabs.front());
}

void delete_all_overlays_in_book(const gui::Item& book_tab) {
  for_each_plot_tab(book_tab, delete_all_overlays_in_tab);
}

void apply_overlay_visibility(const gui::TabBar& book_bar) {
  const auto books = books_of(book_bar);
  if (books.empty()) return;
  for (const auto& book : books) hide_all_overlays_in_book(*book);
  auto selected = book_bar.shown_next();
  show_all_overlays_in_book(selected ? *selected : *books.front());
}

void reassert_active_overlay_visibility(std::weak_ptr<gui::TabBar> book_bar) {
  gui::ui::wake();
  gui::ui::post_after(
      0.15,
      [book_bar] {
        auto bar = book_bar.lock();
        if (!bar || books_of(*bar).empty()) return;
        apply_overlay_visibility(*bar);
        gui::ui::wake();
      },
      "reassert_active_overlay_visibility");
}

std::shared_ptr<gui::TabBar> book_bar_of(const gui::Item& item) {
  std::shared_ptr<gui::TabBar> outermost;
  for (auto* up = item.parent(); up; up = up->parent())
    if (auto* bar = dynamic_cast<gui::TabBar*>(up))
      outermost = std::static_pointer_cast<gui::TabBar>(bar->shared_from_this());
  return outermost;
}

}  // namespace trazzo::plotting
