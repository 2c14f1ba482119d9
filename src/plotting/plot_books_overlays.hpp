#pragma once
// The floating windows of plot cells (results tables) across books and tabs. They are
// top-level windows, so nothing hides them when their tab stops being shown or deletes them
// with their tab: only the windows of the selected plot tab of the selected book show, and
// only for the cells its grid shows; closing a tab deletes its windows.

#include <memory>

#include "gui/containers.hpp"

namespace trazzo::plotting {

// Every cell of the tab, shown by the grid or not.
void hide_all_overlays_in_tab(const gui::Item& plot_tab);
// The cells the tab's grid shows.
void show_all_overlays_in_tab(const gui::Item& plot_tab);
void delete_all_overlays_in_tab(const gui::Item& plot_tab);

void hide_all_overlays_in_book(const gui::Item& book_tab);
// The book's plot tab on show, or about to be in a bar not drawn yet (its first when none is
// selected).
void show_all_overlays_in_book(const gui::Item& book_tab);
void delete_all_overlays_in_book(const gui::Item& book_tab);

// Hides the windows of every book and shows those of the selected one (the first when none
// is selected); a tab picked from code counts as selected before its bar has drawn it.
void apply_overlay_visibility(const gui::TabBar& book_bar);
// The same 0.15 s from now, once the tab bars have drawn the selection they made by themselves
// (after a tab was closed or picked from code). Each call schedules a pass of its own.
void reassert_active_overlay_visibility(std::weak_ptr<gui::TabBar> book_bar);

// The bar of books that holds the book of `item` (the book itself, or an item below it).
std::shared_ptr<gui::TabBar> book_bar_of(const gui::Item& item);

}  // namespace trazzo::plotting
