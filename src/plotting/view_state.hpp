#pragma once
// What a cell's view shows that changes too often to write as it changes: its axis limits (pan,
// zoom, box zoom, autofit, linked axes and live data move them every frame) and where its
// analysis module's floating windows stand (a drag moves them, a resize of the program window
// too). The items hold them while they change; one step stores them in the cells' records in the
// live document (document::Model::store_cell_view) when a snapshot is taken: each capture of a
// tab (tab_document.hpp: a save, an autosave, a tab copy) stores its cells' views first and then
// reads the records. A book's colour is stored the same way: the theme gives it by the book's
// place among the books, and a theme switch gives it anew, on the items. UI thread only.

namespace trazzo::gui {
class Tab;
}

namespace trazzo::plotting {

class PlotCell;
class PlotTab;

// Stores the view of one cell, or of every cell of a tab (making the cells of a tab not shown
// yet, as its capture does); the module windows' places are stored for a display of `dpi`.
// A cell whose file held its record without limits keeps none while it shows a new cell's: a
// tab shown adds no view to what its file held.
void store_view_state(const PlotCell& cell, float dpi);
void store_view_state(const PlotTab& tab, float dpi);
// Stores the colour a book shows (the theme's, for the book's place among the books), which a
// capture of the books reads from its record.
void store_book_color(const gui::Tab& book);

}  // namespace trazzo::plotting
