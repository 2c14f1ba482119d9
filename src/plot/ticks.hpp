#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot/geometry.hpp"
#include "plot/scale.hpp"
#include "plot/text.hpp"
#include "plot/time_format.hpp"

namespace trazzo::plot {

// One tick of an axis with its label.
struct Tick {
  double value = 0.0;  // data units; seconds since the epoch on a time axis
  bool major = false;
  int level = 0;           // label row: 0 next to the plot area, 1 for a time axis's second row
  bool show_label = true;  // drawn and counted for the label room
  std::string label;
  Size size;         // label size in pixels; (0, 0) for a time tick made without label
  double pix = 0.0;  // whole-pixel coordinate along the axis, set by compute_ticks
};

// 1, 2, 5 or 10 times a power of ten near x. x must be positive and finite; anything else
// gives 0.
double nice_num(double x, bool round);

// "%g" text of a number, "-0" shown as "0".
std::string fmt_g(double v);

// Ticks the user placed on an axis: labels at coordinates, paired in order up to the shorter list.
struct CustomTicks {
  std::vector<std::string> labels;
  std::vector<double> coords;
  bool keep_default = false;  // also run the axis's locator after the user ticks
  friend bool operator==(const CustomTicks&, const CustomTicks&) = default;
};

std::vector<Tick> custom_ticks(const CustomTicks& custom, const TextMeasurer& font);

// A labelled box that an item hangs on an axis at a data coordinate; its room beside the axis
// is reserved like that of a tick label.
struct AxisTagMark {
  double coord = 0.0;
  std::string text;
  Rgba bg;  // fully transparent: text only, in the axis text colour
  bool show = true;
  // The invisible button (its item uid) that a press on the tag takes, as if on the button: a
  // line's tag is a handle of the line. 0: none, the press goes to the plot.
  std::uint64_t handle = 0;
  friend bool operator==(const AxisTagMark&, const AxisTagMark&) = default;
};

// Evenly spaced nice-number ticks with "%g" labels; every second label is hidden when the
// labels do not fit. No ticks for an empty, inverted or non-finite range.
std::vector<Tick> locator_default(double lo, double hi, double pixels, bool vertical,
                                  const TextMeasurer& font);

// Calendar ticks of a horizontal time axis in two label rows, or year ticks in one row. No
// ticks for an empty, inverted or non-finite range, a range outside the calendar (years 1 to
// 9999), no pixels, or a zero label width where the year layout needs one.
std::vector<Tick> locator_time(double lo, double hi, double pixels, const TextMeasurer& font,
                               const TimeFmt& tf);

// The ticks of one axis with the sizes the layout needs.
struct AxisTicks {
  std::vector<Tick> ticks;
  int levels = 1;  // label rows: 1 + the highest tick level, 1 without ticks
  Size max_size;   // largest shown label, width and height maximised apart, from `reserve` up
};

// User ticks, then locator ticks when there are none or the user keeps the defaults; the
// time locator serves horizontal time axes only. `reserve` is the room axis tags need.
AxisTicks compute_ticks(const AxisMapping& axis, bool vertical, const CustomTicks& custom,
                        double pixels, const TextMeasurer& font, const TimeFmt& tf, Size reserve);

}  // namespace trazzo::plot
