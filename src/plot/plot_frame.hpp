#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "plot/draw_list.hpp"
#include "plot/geometry.hpp"
#include "plot/scale.hpp"
#include "plot/text.hpp"
#include "plot/ticks.hpp"
#include "plot/time_format.hpp"

// The frame of a plot cell, computed once per frame and drawn by any backend:
//   PlotSetup (what the GUI placed and the plot state) -> layout_plot -> PlotLayout (ticks,
//   label room, axis positions) -> draw_decorations / draw_cell -> DrawList (pixel primitives).
// The draw-list backend and the SVG export both draw the same DrawList, so they match.
namespace trazzo::plot {

// The six axes of a plot; the number is the axis slot used wherever an axis is named.
enum class AxisSlot : int { X1 = 0, X2, X3, Y1, Y2, Y3 };
inline constexpr int kAxisSlots = 6;

constexpr bool is_vertical(AxisSlot slot) { return static_cast<int>(slot) >= 3; }

// What the plot knows about one axis when it is laid out.
struct AxisSetup {
  bool enabled = false;
  double min = 0.0;
  double max = 1.0;
  AxisScale scale = AxisScale::Linear;
  bool invert = false;
  bool opposite = false;  // X axis above the plot area, Y axis right of it
  std::string label;      // text after "##" is hidden
  bool no_label = false;
  bool no_tick_labels = false;
  bool no_tick_marks = false;
  bool no_gridlines = false;
  bool foreground_grid = false;
  CustomTicks custom_ticks;
  std::vector<AxisTagMark> tags;  // in the order of the axis's children
  friend bool operator==(const AxisSetup&, const AxisSetup&) = default;
};

// Style values of a plot in pixels, already multiplied by the interface scale. Pairs are
// (x, y): the x element of tick and grid sizes serves X axes, the y element Y axes.
struct PlotStyle {
  std::optional<Point> plot_padding;  // unset: 10, halved for a plot inside a subplot grid
  Point label_padding{5, 5};
  Point annotation_padding{2, 2};
  Point legend_padding{10, 10};
  Point legend_inner_padding{5, 5};
  Point legend_spacing{5, 0};
  Point major_tick_len{10, 10};
  Point minor_tick_len{5, 5};
  Point major_tick_size{1, 1};
  Point minor_tick_size{1, 1};
  Point major_grid_size{1, 1};
  Point minor_grid_size{1, 1};
  double plot_border_size = 1.0;
  double minor_alpha = 0.25;
  double frame_rounding = 0.0;
  double frame_border_size = 0.0;

  Rgba frame_bg{41, 74, 122, 138};
  Rgba plot_bg{15, 15, 15, 240};
  Rgba plot_border{110, 110, 128, 128};
  Rgba frame_border{0, 0, 0, 0};  // outline of the whole frame (the GUI border colour)
  Rgba legend_bg{20, 20, 20, 240};
  std::optional<Rgba> legend_border;  // unset: plot_border
  Rgba legend_text{255, 255, 255, 255};
  Rgba title_text{255, 255, 255, 255};
  Rgba axis_text{255, 255, 255, 255};
  Rgba inlay_text{255, 255, 255, 255};  // annotation text without a background
  std::optional<Rgba> axis_grid;        // unset: axis_text at a quarter of its alpha
  std::optional<Rgba> axis_tick;        // unset: axis_grid

  Rgba grid_color() const { return axis_grid.value_or(alpha_mul(axis_text, 0.25)); }
  Rgba tick_color() const { return axis_tick.value_or(grid_color()); }
  Rgba legend_border_color() const { return legend_border.value_or(plot_border); }
  friend bool operator==(const PlotStyle&, const PlotStyle&) = default;
};

// Legend location bits; a direction counts only without its opposite.
enum LegendLocation : int {
  kNorth = 1,
  kSouth = 2,
  kWest = 4,
  kEast = 8,
  kNorthWest = kNorth | kWest
};

struct LegendConfig {
  int location = kNorthWest;
  bool outside = false;  // placed in the frame instead of the plot area
  bool horizontal = false;
  bool sorted = false;
  friend bool operator==(const LegendConfig&, const LegendConfig&) = default;
};

struct LegendEntry {
  std::string label;  // the visible label, never empty
  Rgba color;
  bool shown = true;  // a hidden item keeps a dimmed entry
  friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
};

// The entry an item gets, if any: none with `no_legend` or without a visible label (the part
// before "##", which add-ons read as the item's name too).
std::optional<LegendEntry> legend_entry(std::string_view item_label, bool no_legend, bool enabled,
                                        Rgba color);

// One plot cell as the item layer sees it: frame and plot area as placed on screen.
struct PlotSetup {
  Rect frame;
  Rect plot_area;
  std::array<AxisSetup, kAxisSlots> axes;
  std::string title;  // text after "##" is hidden
  bool no_title = false;
  bool no_frame = false;
  bool no_legend = false;
  LegendConfig legend;
  bool use_iso8601 = false;
  bool use_24hour_clock = false;
  bool use_local_time = false;
  bool in_subplots = false;
  PlotStyle style;
  friend bool operator==(const PlotSetup&, const PlotSetup&) = default;
};

// One enabled axis after layout.
struct LaidOutAxis {
  AxisSlot slot = AxisSlot::X1;
  bool vertical = false;
  bool opposite = false;
  AxisMapping mapping;
  bool has_label = false;
  bool has_tick_labels = true;
  bool has_tick_marks = true;
  bool has_grid = true;
  bool foreground_grid = false;
  std::string label;              // visible part
  std::vector<AxisTagMark> tags;  // shown tags
  AxisTicks ticks;
  double datum = 0.0;   // line the marks, labels and tags stand on: a y for X axes, an x for Y axes
  double extent = 0.0;  // room the axis takes outward from its datum

  // The band beside the plot area that the axis takes: where hovering and dragging act on
  // this axis alone.
  Rect region(const Rect& plot_area) const;
};

struct PlotLayout {
  Rect frame;
  Rect plot_area;
  Rect canvas;      // frame inset by the plot padding
  PlotStyle style;  // with the padding in effect
  std::array<std::optional<LaidOutAxis>, kAxisSlots> axes;

  std::vector<const LaidOutAxis*> x_axes() const;
  std::vector<const LaidOutAxis*> y_axes() const;
};

// Ticks, label room, tag room and stacking of every enabled axis.
PlotLayout layout_plot(const PlotSetup& setup, const TextMeasurer& font);

void draw_background(const PlotLayout& layout, bool no_frame, DrawList& out);
void draw_border(const PlotLayout& layout, DrawList& out);
void draw_grid(const PlotLayout& layout, bool foreground, DrawList& out);
void draw_tick_marks(const PlotLayout& layout, DrawList& out);
void draw_axis_labels(const PlotLayout& layout, const TextMeasurer& font, DrawList& out);
void draw_title(const PlotLayout& layout, std::string_view title, const TextMeasurer& font,
                DrawList& out);
// Where the legend box and its entries go. `box` is the box clamped to its outer rectangle;
// entries[k] (icon and label) shows entry order[k] of the list, sorted when asked.
struct LegendGeometry {
  Rect box;
  double icon = 0.0;  // side of an entry's colour cell: one line height
  std::vector<Rect> entries;
  std::vector<std::size_t> order;
};

LegendGeometry legend_geometry(const PlotLayout& layout, const LegendConfig& config,
                               std::span<const LegendEntry> entries, const TextMeasurer& font);
// The list index of the entry under the mouse, if any (for hover highlight, click toggles,
// the entry's popup and drags).
std::optional<std::size_t> legend_entry_at(const LegendGeometry& geometry, Point mouse);

void draw_legend(const PlotLayout& layout, const LegendConfig& config,
                 std::span<const LegendEntry> entries, const TextMeasurer& font, DrawList& out);
// Where each tag of the laid-out axes stands: its box beside the axis and the pointer from the
// box to its place on the axis. Tags outside their axis's range are left out.
struct PlacedAxisTag {
  const AxisTagMark* tag = nullptr;  // in `layout`
  Rect box;
  std::vector<Point> pointer;
};
std::vector<PlacedAxisTag> place_axis_tags(const PlotLayout& layout, const TextMeasurer& font);
void draw_axis_tags(const PlotLayout& layout, const TextMeasurer& font, DrawList& out);

// Everything of a plot cell but its items, in three layers: under the items; over them
// (foreground grid, title, tick marks); on top of the annotations (legend, border, tags).
struct PlotDecorations {
  DrawList under_items;
  DrawList over_items;
  DrawList on_top;
};

PlotDecorations draw_decorations(const PlotSetup& setup, const PlotLayout& layout,
                                 std::span<const LegendEntry> legend, const TextMeasurer& font);

// Keeps the layout and decorations of one cell from frame to frame and computes them again
// only when the cell's description, its legend or the font changed: a still plot costs one
// comparison per frame.
class CellFrameCache {
 public:
  struct Frame {
    PlotLayout layout;
    PlotDecorations decorations;
  };

  // `font_generation` changes whenever the font's metrics do (a new size or scale).
  const Frame& get(const PlotSetup& setup, std::span<const LegendEntry> legend,
                   const TextMeasurer& font, std::uint64_t font_generation);

 private:
  std::optional<Frame> frame_;
  PlotSetup setup_;
  std::vector<LegendEntry> legend_;
  std::uint64_t font_generation_ = 0;
};

}  // namespace trazzo::plot
