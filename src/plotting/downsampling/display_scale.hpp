#pragma once
// The viewport's dpi and display scale, which scatter markers and their overlay discs follow so
// that they keep their size on screen. The program wires them to its viewport.

#include <functional>

#include "core/hooks.hpp"

namespace trazzo::plotting::downsampling {

struct DisplayScale {
  std::function<double()> dpi;    // unset: 1
  std::function<double()> scale;  // unset: 1
};
// Every hook above, for the wiring test; a hook added to DisplayScale goes here too.
constexpr auto hooks_of(std::type_identity<DisplayScale>) {
  return std::tuple{core::hook("dpi", &DisplayScale::dpi),
                    core::hook("scale", &DisplayScale::scale)};
}

// Scatter marker radius in framebuffer pixels for the wired dpi and scale.
double scatter_marker_size();

}  // namespace trazzo::plotting::downsampling
