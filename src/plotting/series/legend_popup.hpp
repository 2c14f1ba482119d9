#pragma once
// What a plotted series' own item keeps up in its legend popup (plotting/menus/series_popup
// builds the popup's entries): the "Rename" entry with its one-line field, which a band's popup
// has too, and the label of the Y-axis entry, which follows the series' axis.

#include <functional>
#include <string>

#include "gui/item.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// "Rename" and its hidden one-line field, appended to `owner`'s popup: a click shows the field
// holding `current()`, Enter gives `apply` the trimmed text when it is not blank and differs,
// and Enter, Escape or leaving the field shows "Rename" again (dropping unconfirmed text).
void add_inline_rename(gui::Item& owner, const std::string& field_id,
                       std::function<std::string()> current,
                       std::function<void(const std::string&)> apply);

// The Y-axis entry's label for a series on Y2 or Y1: the move it can make next.
std::string y_axis_entry_label(bool on_y2);

// The Y-axis entry names the move the series can make next.
void sync_y_axis_menu(plot::PlotSeries& line);

}  // namespace trazzo::plotting
