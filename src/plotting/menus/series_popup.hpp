#pragma once
// The entries of a plotted series' legend popup (a right click on its legend entry):
// "Rename" (plotting/series/legend_popup), the transform section
// (plotting/menus/transform_popup), "Change Series Type", the Y-axis entry, "Move Series" with
// its "To Plot" list of the cells of every tab and book, "Hide Others", "Show All", "Delete Others"
// and "Delete". Each entry is one command on the bus; refusals of the move, reorder, hide and
// delete-others entries are dropped without a word.

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "document/fwd.hpp"
#include "gui/menu.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

class PlotTab;
class PlotCell;

// Has the entries built into the popup of `line`, a new series item of one of `subplot`'s cells
// made to show `record`, when the popup is first opened (plot::PlotSeries::make_legend_popup);
// settles the record's starting factors now (see settle_transform_factors).
void add_series_popup_entries(PlotTab& subplot, plot::PlotSeries& line, document::Series& record);

// Every plot tab of every book around `subplot`: (book label, tab label, tab), in tab order.
struct PlotTabRecord {
  std::string book;
  std::string tab;
  std::shared_ptr<PlotTab> widget;
};
std::vector<PlotTabRecord> iter_plot_tabs(const PlotTab& subplot);

// Rebuilds the "To Plot" list in `menu`: per book a header, per plot tab an entry (a grid of
// one cell) or a submenu of its shown cells "Subplot (row, column) - title", leaving out the
// series' own cell; "No other plots" when nothing is left.
using MoveTargetPick =
    std::function<void(const std::shared_ptr<PlotCell>&, const std::shared_ptr<PlotTab>&)>;
void fill_move_targets(gui::Menu& menu, const plot::PlotSeries& line, const PlotTab& subplot,
                       MoveTargetPick on_pick);

}  // namespace trazzo::plotting
