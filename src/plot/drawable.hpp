#pragma once
// Dear ImGui draws what it is given on trust: a length past what its float and int arithmetic
// holds (a circle of 2^31 pixels reads its table of segment counts far out of bounds) or a
// corner that is not a number crashes it. What the engine hands a draw list passes these first.

#include <cmath>

#include <imgui.h>

#include "plot/geometry.hpp"

namespace trazzo::plot {

inline constexpr double kLargestDrawnPixels = 1e6;

// A radius, thickness or rounding as Dear ImGui can take it: 0 to kLargestDrawnPixels, 0 for
// what is not a number.
float drawn_length(double px);

// Whether a point's coordinates are finite floats.
inline bool drawable(ImVec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }
inline bool drawable(Point p) {
  return drawable(ImVec2(static_cast<float>(p.x), static_cast<float>(p.y)));
}

// Pushes a clip rectangle, an empty one where the rectangle is not drawable (which clips away
// everything up to the matching pop).
void push_clip(ImDrawList& out, const Rect& r);

}  // namespace trazzo::plot
