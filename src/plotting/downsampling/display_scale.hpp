#pragma once
// The viewport's dpi and display scale, which scatter markers and their overlay discs follow so
// that they keep their size on screen. The program wires them to its viewport.

#include <functional>

namespace trazzo::plotting::downsampling {

struct DisplayScale {
  std::function<double()> dpi;    // unset: 1
  std::function<double()> scale;  // unset: 1
};

// Scatter marker radius in framebuffer pixels for the wired dpi and scale.
double scatter_marker_size();

}  // namespace trazzo::plotting::downsampling
