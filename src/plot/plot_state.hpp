#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>

#include "plot/axis_state.hpp"
#include "plot/plot_frame.hpp"

namespace trazzo::plot {

// Which part of a plot the mouse is over: the plot area acts on every axis, an axis region on
// that axis alone.
struct PlotRegion {
  bool plot_area = false;
  std::optional<AxisSlot> axis;
};

// The region under the mouse: the plot area, else the band of an enabled axis, else nothing.
PlotRegion region_at(const PlotLayout& layout, Point mouse);

// Axes whose range a user action changed, by slot.
using ChangedAxes = std::bitset<kAxisSlots>;

// The state of one plot that outlives a frame: axes, time-label settings, legend and flags.
class PlotState {
 public:
  PlotState();

  AxisState& axis(AxisSlot s) { return axes_[static_cast<std::size_t>(s)]; }
  const AxisState& axis(AxisSlot s) const { return axes_[static_cast<std::size_t>(s)]; }

  std::string label;  // title; text after "##" is hidden
  bool no_title = false;
  bool no_frame = false;
  bool no_legend = false;
  bool no_inputs = false;     // the plot ignores pan, zoom and fit
  bool no_mouse_pos = false;  // no readout of the data coordinates under the mouse
  bool use_iso8601 = false;
  bool use_24hour_clock = false;
  bool use_local_time = false;
  double zoom_rate = 0.1;  // wheel zoom step; 0 disables the wheel
  LegendConfig legend;
  PlotStyle style;

  // The frame description for one layout over the plot area that the GUI placed.
  PlotSetup setup(const Rect& frame, const Rect& plot_area, bool in_subplots) const;

  // Mouse drag by `delta` pixels over `region` of a plot area.
  ChangedAxes pan(const Rect& plot_area, PlotRegion region, Point delta);
  // One wheel step at `mouse` over `region`.
  ChangedAxes wheel(const Rect& plot_area, PlotRegion region, Point mouse, bool zoom_in);
  // Fits the axes of `region` (every enabled axis over the plot area) to their data extents,
  // each widened by its direction's share of `padding` (x for X axes, y for Y axes).
  ChangedAxes fit(PlotRegion region, const std::array<DataExtent, kAxisSlots>& extents,
                  Point padding = {});

 private:
  template <class Op>
  ChangedAxes for_region(PlotRegion region, Op op);

  std::array<AxisState, kAxisSlots> axes_;
};

// The readout of the data coordinates at `mouse` over the plot area: the value on each enabled
// X axis, then on each enabled Y axis, joined by ", ". Numbers are rounded to what one pixel
// resolves; a time axis shows calendar text as fine as its span on screen needs.
std::string mouse_position_text(const PlotState& state, const Rect& plot_area, Point mouse);

// What an axes-changed event reports for one axis.
struct AxisView {
  double min = 0.0;
  double max = 0.0;
  double units_per_pixel = 0.0;
  friend bool operator==(const AxisView&, const AxisView&) = default;
};

AxisView axis_view(const AxisState& axis, bool vertical, const Rect& plot_area);

// Tells when a plot area's pixel size changed since the last frame; its first size counts as a
// change, so the plot's first view is reported too.
class PlotAreaWatcher {
 public:
  bool resized(const Rect& plot_area);

 private:
  std::optional<Size> last_;
};

}  // namespace trazzo::plot
