#pragma once
// A theme switch colours every existing plot again: series take their positional colours
// from the new theme's cycle, and every plot tab thaws its frozen images (they hold the old
// colours) and freezes again later.

#include <memory>
#include <vector>

#include "gui/item.hpp"

namespace trazzo::plotting {

class PlotTab;

// Every plot tab under the book tab bar: books in tab-bar order, within a book its plot tabs
// in order, shown or not. Items that are not tabs, books without a plot tab bar and tabs
// without a grid are skipped.
std::vector<std::shared_ptr<PlotTab>> plot_tabs(const gui::Item& book_tab_bar);

// The theme switch callback; nothing to do before the main window exists (null).
void refresh_all_plot_colors(const gui::Item* book_tab_bar);

}  // namespace trazzo::plotting
