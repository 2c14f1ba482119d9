#pragma once
// A plot tab as plain data, taken on the UI thread, and its SVG document, drawn from that data
// on any thread. The cells are laid out again with the export's font metrics by the plotting
// engine's own layout, which gives the very ticks, labels, legend and tags of the screen.

#include <memory>
#include <string>
#include <vector>

#include "export/font_metrics.hpp"
#include "export/svg_writer.hpp"
#include "plot/items.hpp"

namespace trazzo::exporting {

// One plot (a grid cell or a plot inside a floating window) as the screen drew it.
struct CellSnapshot {
  plot::PlotSetup setup;  // frame, plot area, axes and style in effect
  std::vector<plot::PlotItem> items;  // series in drawing order, with the data they draw
  std::vector<plot::Annotation> annotations;
  double fill_alpha = 0.25;
};

// A results table of a floating window.
struct TableSnapshot {
  Point pos;           // top-left corner
  double width = 0.0;  // as the GUI placed it
  std::vector<std::string> headers;  // empty: no header row
  std::vector<std::vector<std::string>> rows;
  Point cell_padding{4, 2};
  Rgba header_bg, row_bg, row_bg_alt, text{255, 255, 255, 255}, border_strong, border_light;
};

struct SubplotSnapshot {
  plot::Rect crop;  // framebuffer pixels; its top-left corner is the document origin
  double global_scale = 1.0;
  std::shared_ptr<const FontMetrics> font;
  Rgba background;       // the tab's background
  Point grid_origin;     // top-left corner of the grid; its frame runs to the crop's corner
  Rgba grid_frame_bg;
  double frame_rounding = 0.0;
  std::vector<CellSnapshot> cells;  // shown cells in grid order
  std::vector<CellSnapshot> overlay_plots;
  std::vector<TableSnapshot> overlay_tables;
};

// Draws one plot: frame, grid, labels, its items clipped to the plot area (an item that fails
// is logged and skipped), annotations, legend, border and axis tags.
void draw_cell(SvgWriter& svg, const CellSnapshot& cell);
void draw_table(SvgWriter& svg, const TableSnapshot& table);

// The whole document of a tab: background, grid frame, cells, then the overlay windows.
std::string render_document(const SubplotSnapshot& snapshot, bool embed_font = true);

}  // namespace trazzo::exporting
