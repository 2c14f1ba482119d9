#include "plotting/plot_books_overlays.hpp"

#include "gui/ui_queue.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
namespace {

template <class Fn>
void for_each_plot_tab(const gui::Item& book_tab, Fn fn) {
  for (const auto& widget : bound_tabs_of_book(book_uid(book_tab)))
    if (auto tab = widget->tab()) fn(*tab);
}

}  // namespace

void hide_all_overlays_in_tab(const gui::Item& plot_tab) {
  if (auto widget = subplot_of(plot_tab))
    for (const auto& cell : widget->built_cells()) analysis_host(*cell).hide_stats_overlay();
}

void show_all_overlays_in_tab(const gui::Item& plot_tab) {
  // A tab whose cells were never made has no windows yet: its rebuild brings them.
  if (auto widget = subplot_of(plot_tab); widget && widget->cells_built())
    for (const auto& cell : widget->shown_cells()) analysis_host(*cell).show_stats_overlay();
}

void delete_all_overlays_in_tab(const gui::Item& plot_tab) {
  if (auto widget = subplot_of(plot_tab))
    for (const auto& cell : widget->built_cells()) analysis_host(*cell).remove_stats_overlay();
}

void hide_all_overlays_in_book(const gui::Item& book_tab) {
  for_each_plot_tab(book_tab, hide_all_overlays_in_tab);
}

void show_all_overlays_in_book(const gui::Item& book_tab) {
  auto bar = plot_tab_bar_of(book_tab);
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
  const auto books = bound_books(&book_bar);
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
        if (!bar || bound_books(bar.get()).empty()) return;
        apply_overlay_visibility(*bar);
        gui::ui::wake();
      },
      "reassert_active_overlay_visibility");
}

std::shared_ptr<gui::TabBar> book_bar_of(const gui::Item& item) {
  for (const gui::Item* up = &item; up; up = up->parent())
    if (book_uid(*up) && up->parent())
      // A book is made on the bar of books (add_plot_book) and stays there.
      return std::static_pointer_cast<gui::TabBar>(up->parent()->shared_from_this());
  return nullptr;
}

}  // namespace trazzo::plotting
