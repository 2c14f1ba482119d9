#pragma once

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "plot/scale.hpp"
#include "plot/ticks.hpp"

namespace trazzo::plot {

// The range of data values seen when fitting an axis; empty until a value is added.
struct DataExtent {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();

  bool empty() const { return !(min <= max); }
  void add(double v) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  void add(const DataExtent& other) {
    if (other.empty()) return;
    add(other.min);
    add(other.max);
  }
};

// Extent of the finite values (positive only for a log axis). With a filter, a value counts
// only where the matching filter value lies in [filter_min, filter_max] (fitting Y to the
// points inside the visible X range).
DataExtent extent_of(std::span<const double> values, AxisScale scale);
DataExtent extent_of(std::span<const double> values, AxisScale scale,
                     std::span<const double> filter, double filter_min, double filter_max);

// One interactive axis of a plot: its visible range, what holds it (locks, constraints) and how
// it is shown. Operations named after user input return whether the range changed, so that the
// caller can report the change; set_range is the code path and reports nothing.
class AxisState {
 public:
  AxisState() = default;
  AxisState(double min, double max) { set_range(min, max); }

  double min() const { return min_; }
  double max() const { return max_; }

  bool lock_min = false;  // the user cannot move this end (pan, zoom, fit)
  bool lock_max = false;
  double constraint_min = -std::numeric_limits<double>::infinity();  // the range stays inside these
  double constraint_max = std::numeric_limits<double>::infinity();
  AxisScale scale = AxisScale::Linear;
  bool invert = false;
  bool opposite = false;
  bool enabled = true;
  std::string label;
  bool no_label = false;
  bool no_tick_labels = false;
  bool no_tick_marks = false;
  bool no_gridlines = false;
  bool foreground_grid = false;
  bool restrict_fit_to_range = false;  // a Y axis fits only the points inside the X range
  CustomTicks custom_ticks;
  std::vector<AxisTagMark> tags;  // in the order they were added

  // Range from code: locks do not hold it, constraints do.
  void set_range(double min, double max);
  // Re-applies the constraints to the current range (after they changed).
  void constrain();

  // Pixel mapping over a plot area.
  AxisMapping mapping(bool vertical, const Rect& plot_area) const {
    return make_axis_mapping(min_, max_, scale, vertical, invert, plot_area);
  }
  // Data units per pixel across `pixels`; 0 without pixels.
  double units_per_pixel(double pixels) const { return pixels > 0 ? (max_ - min_) / pixels : 0.0; }

  // Drag by `delta_px` along the axis's screen coordinate; a locked end blocks panning.
  bool pan(const AxisMapping& m, double delta_px);
  // One wheel step at screen coordinate `mouse_px` (toward the larger screen coordinate is
  // `hi_px`); `zoom_in` for a wheel turned forward. A rate of 0 disables zooming.
  bool wheel_zoom(const AxisMapping& m, double lo_px, double hi_px, double mouse_px, bool zoom_in,
                  double zoom_rate);
  // Fit to a data extent widened by `padding` times its size (half on each side, measured on
  // the axis's scale); locked ends stay, a single value gets a unit-wide range.
  bool fit(const DataExtent& extent, double padding = 0.0);

 private:
  // Moves the ends the user may move; false when nothing changed or the result is not a range.
  bool user_set(double lo, double hi);

  double min_ = 0.0;
  double max_ = 1.0;
};

}  // namespace trazzo::plot
