#pragma once

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "plot/axis_state.hpp"
#include "plot/item_geometry.hpp"
#include "plot/plot_frame.hpp"

namespace trazzo::plot {

class PlotState;

enum class ItemKind { Line, Stairs, Scatter, ShadedLine, InfLines };

// The values an item shows, swapped whole when they change: X with Y (and Y2 for a band), or
// the positions of infinite lines in `x`.
struct SeriesData {
  std::vector<double> x;
  std::vector<double> y;
  std::vector<double> y2;
  friend bool operator==(const SeriesData&, const SeriesData&) = default;
};

// One plot item as the engine draws, fits and lists it.
struct PlotItem {
  ItemKind kind = ItemKind::Line;
  std::string label;        // legend text; after "##" hidden
  std::string legend_note;  // shown after the legend text: a state the item is in
  AxisSlot x_axis = AxisSlot::X1;
  AxisSlot y_axis = AxisSlot::Y1;
  bool show = true;     // false: not drawn, no legend entry
  bool enabled = true;  // false: not drawn, dimmed legend entry (the legend toggles this)
  bool no_legend = false;
  std::shared_ptr<const SeriesData> data;
  // A parked series (drawn elsewhere, e.g. from an image) still fits to its own extents.
  std::optional<std::pair<DataExtent, DataExtent>> fit_bounds;  // x, then y
  Rgba color{255, 255, 255, 255};                               // line colour
  std::optional<Rgba> fill;                                     // band fill or marker fill
  double line_weight = 1.0;
  double marker_size = 4.0;
  StairsMode stairs = StairsMode::Post;  // for ItemKind::Stairs
  bool horizontal = false;               // for ItemKind::InfLines
};

// The legend entry colour: a band's fill, else its line colour at `fill_alpha`; a scatter's
// marker fill, else its line colour; the line colour otherwise.
Rgba legend_color(const PlotItem& item, double fill_alpha);

// Entries of the shown items in item order, hidden items dimmed; each shows the part of its
// item's label before "##".
std::vector<LegendEntry> legend_entries(std::span<const PlotItem> items, double fill_alpha = 0.25);

// Data extents per axis slot of the shown, enabled items. A Y axis that restricts its fit to
// the X range counts only the points whose X lies in its item's X axis range.
std::array<DataExtent, kAxisSlots> fit_extents(std::span<const PlotItem> items,
                                               const PlotState& plot);

// Draws one item in the plot area: runs of a line or stairs series as polylines, scatter
// markers as circles, band outlines as polygons, infinite lines as lines. Hidden and disabled
// items draw nothing. Throws std::out_of_range when the plot has neither the item's axes nor
// X1 and Y1.
void draw_item(const PlotLayout& layout, const PlotItem& item, double fill_alpha, DrawList& out);

// A whole cell back to front: decorations under the items, the items clipped to the plot
// area, decorations over them, annotations, then legend, border and axis tags.
DrawList draw_cell(const PlotSetup& setup, const PlotLayout& layout,
                   std::span<const PlotItem> items, std::span<const Annotation> annotations,
                   const TextMeasurer& font, double fill_alpha = 0.25);

}  // namespace trazzo::plot
