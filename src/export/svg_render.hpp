#pragma once
// A plot tab as plain data, taken on the UI thread, and its SVG document, drawn from that data
// on any thread. The cells are laid out again with the export's font metrics by the plotting
// engine's own layout, which gives the very ticks, labels, legend and tags of the screen.

#include <memory>
#include <string>
#include <vector>

#include "data/downsample/xy_data.hpp"
#include "export/font_metrics.hpp"
#include "export/svg_writer.hpp"
#include "plot/items.hpp"
#include "plot/plot_space.hpp"

namespace trazzo::exporting {

// One drawing of an in-plot drawing group, its points in the data coordinates of the group's
// axes. Sizes carry their unit in their sign: negative sizes are pixels, positive ones data
// units of the X axis.
struct Drawing {
  enum class Kind { line, rect, circle, polyline, polygon, text };
  Kind kind = Kind::line;
  std::string type_name;      // the item's class, for the log
  std::vector<Point> points;  // line: ends; rect: corners; circle: centre; text: top-left
  Rgba color;
  Rgba fill;
  double thickness = -1.0;
  double radius = 0.0;
  double rounding = 0.0;
  bool closed = false;
  std::string text;
};

// The drawings the program puts into a plot (line annotations, query rectangles, window lines),
// drawn over the series that come before them among the plot's children.
struct DrawingGroup {
  std::size_t after_items = 0;  // how many of the cell's items are drawn before the group
  plot::AxisSlot x_axis = plot::AxisSlot::X1;
  plot::AxisSlot y_axis = plot::AxisSlot::Y1;
  double line_weight = 1.0;
  double global_scale = 1.0;
  std::vector<Drawing> drawings;  // shown ones, in drawing order
};

// One plot (a grid cell or a plot inside a floating window) as the screen drew it.
struct CellSnapshot {
  plot::PlotSetup setup;              // frame, plot area, axes and style in effect
  std::vector<plot::PlotItem> items;  // series in drawing order, with the data they draw
  // Per item, the full-resolution points of a scatter, which its markers are drawn from rather
  // than the fewer points the screen draws; null (or past the end) where the item's data serve.
  std::vector<data::downsample::XYPtr> full_points;
  std::vector<DrawingGroup> drawings;
  std::vector<plot::Annotation> annotations;
  double fill_alpha = 0.25;
};

// A results table of a floating window.
struct TableSnapshot {
  Point pos;                         // top-left corner
  double width = 0.0;                // as the GUI placed it
  std::vector<std::string> headers;  // empty: no header row
  std::vector<std::vector<std::string>> rows;
  Point cell_padding{4, 2};
  Rgba header_bg, row_bg, row_bg_alt, text{255, 255, 255, 255}, border_strong, border_light;
};

struct SubplotSnapshot {
  plot::Rect crop;  // framebuffer pixels; its top-left corner is the document origin
  double global_scale = 1.0;
  std::shared_ptr<const FontMetrics> font;
  Rgba background;    // the tab's background
  Point grid_origin;  // top-left corner of the grid; its frame runs to the crop's corner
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
// One drawing in pixels of `space`; throws what the mapping throws.
void draw_drawing(SvgWriter& svg, const plot::PlotSpace& space, const Drawing& drawing);

// The whole document of a tab: background, grid frame, cells, then the overlay windows.
std::string render_document(const SubplotSnapshot& snapshot, bool embed_font = true);

}  // namespace trazzo::exporting
