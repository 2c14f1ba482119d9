#pragma once
// Reads a plot tab off the GUI into plain data for the export. UI thread only: the items, their
// themes and the font atlas belong to it. The data the series draw are shared immutable
// snapshots, so taking a tab costs little however long its series are.

#include "export/svg_render.hpp"

namespace trazzo::gui {
class Item;
class Viewport;
}  // namespace trazzo::gui
namespace trazzo::plot {
class Plot;
}
namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::exporting {

// The shown cells of the tab's grid, then the visible floating windows of each cell.
// `viewport` gives the global scale and the outermost theme. Cells not drawn yet are left out.
SubplotSnapshot take_snapshot(const plotting::PlotTab& subplot, const gui::Viewport& viewport);

// One plot as it was drawn in the last frame; none before its first frame.
std::optional<CellSnapshot> snapshot_plot(const plot::Plot& plot, const gui::Viewport& viewport);

// The visible text of one table cell: a text item's visible label, "" for a container.
std::string table_cell_text(const gui::Item& cell);

}  // namespace trazzo::exporting
