#pragma once
// The program's live document (document/model.hpp) and the plot tabs and cells that show it.
//
// A plot tab's record holds its 15 cell records from the start, and each cell item adopts its
// record when the tab makes it. The window still makes and drops a plot tab outside a book,
// which adds its record to the live document when it is made and takes it out when it goes. The
// binder hears every change of the document and shows it on the items of that
// uid: a title, an axis label, the legend or its options on the cell, a name or the time axis on
// the tab, a grid size or its ratios on the tab's grid, a cell's analysis module settings and
// whether its results table shows on the cell's module. So whatever writes one of those values
// writes the document, and the items follow.
//
// A new book or a new plot tab of a book is the other way round: its record comes first, and the
// binder makes its items (plotting/structure_binding.hpp).
//
// The binder keeps the items it binds by the uids of their records (bound_items.hpp), where
// whatever needs the item of a record finds it; the record a series item shows is read through
// series/series_record.hpp.

#include <memory>
#include <string>
#include <vector>

#include "document/fwd.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plot {
enum class AxisSlot : int;
class PlotSeries;
}  // namespace trazzo::plot

namespace trazzo::gui {
class Item;
class Tab;
class TabBar;
}  // namespace trazzo::gui

namespace trazzo::plotting {

class PlotCell;
class PlotTab;

// Starts the binder, which from then on shows the live document's changes on the items and lends
// every tab and cell how it binds (PlotTab::binding, PlotCell::binding). The program starts it
// before it makes its first tab.
void start_binders();

// The axis limits a new cell shows.
document::AxisLimits new_cell_limits();
// The same record once its cell is made and its view stored: the modules' default settings and
// the axis ranges of a new plot added.
document::Cell made_cell_record(int index);
// The record of a new plot tab, in the record of the book whose item holds the tab's item (a
// tab in no book goes to a book record of its own); its uid.
document::Id bind_tab(PlotTab& tab);
// The widget of a tab record the document holds, made for that record; its uid.
document::Id adopt_tab(PlotTab& tab, document::Id record);
void unbind_tab(document::Id uid);
// The uids of the kCellCount cell records of a tab, in the grid's order; a record made with
// fewer (a bare record, as tests make) gets new cell records for the rest first.
std::vector<document::Id> cell_records(document::Id tab);
// The item of a cell record the document holds, made for that record, which it shows; its uid.
// A record without module settings gets the modules' defaults first.
document::Id adopt_cell(PlotCell& cell, document::Id record);
// The binder forgets a cell item that goes; its record stays with its tab's.
void unbind_cell(document::Id uid);
// The binder lends these to every tab and cell as it starts (PlotTab::binding,
// PlotCell::binding).

// ---- plotted series (series_binder.cpp) ----
// The series commands add, remove and move a series' record, and the binder shows that on the
// items: a removed record takes its item off its cell with its bands and parks it under the
// record's uid, a record added with a parked item shows that very item again in its slot (its
// id, data and bands kept), and a record moved to another cell rebuilds its item there (the id
// forwarded to the new item). The name, Y axis, type and transform factors of a series go
// through its record too: the binder shows each change on the item, a type change by
// rebuilding it. A record added with the data it draws (`cached`) and no parked item gets an
// item of its own. The record is the one copy: its item follows it, never the other way.
// The binder follows the live document from its start on, which the binder of tabs and cells
// sees to as it starts.
void start_series_binder();
// A drawn item, not on a cell yet, gets a new record made of what the item and its draw data
// hold (named by its label), at the end of the cell's records, and the binder attaches it; the
// record's uid.
document::Id add_drawn_series(PlotCell& cell, const std::shared_ptr<plot::PlotSeries>& item);
// The same with the record it shows (a load's or a tab copy's, as the file or the source holds
// it), added as it is under its own uid.
document::Id add_drawn_series(PlotCell& cell, const std::shared_ptr<plot::PlotSeries>& item,
                              document::Series record);
// Makes the item of series record `uid` of `cell`'s record, which the document holds with the
// data it draws (`cached`) and no item shows yet: a loaded tab's record, its cells made for the
// first time. The item draws a copy of that data (draw_data_for_item), after the cell's items,
// so that the records of a cell are shown in their order, and the record lets go of it. False,
// showing nothing, for a record without data or one an item shows.
bool show_held_series(PlotCell& cell, document::Id uid);
}  // namespace trazzo::plotting
