#pragma once

#include <cmath>
#include <cstdint>

namespace trazzo::plot {

// Geometry is in framebuffer pixels as doubles: x to the right, y downward.
struct Point {
  double x = 0.0;
  double y = 0.0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double w = 0.0;
  double h = 0.0;
  friend bool operator==(const Size&, const Size&) = default;
};

// (x0, y0) is the top-left corner, (x1, y1) the bottom-right one.
struct Rect {
  double x0 = 0.0;
  double y0 = 0.0;
  double x1 = 0.0;
  double y1 = 0.0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
  // Half-open: the top and left edges belong to the rectangle, the bottom and right ones not.
  bool contains(Point p) const { return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Colour components 0 to 255; alpha 255 is opaque.
struct Rgba {
  int r = 0;
  int g = 0;
  int b = 0;
  int a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// Nearest whole number, an exact half going to the even neighbour (100.5 -> 100, 101.5 -> 102).
inline double round_half_even(double v) { return std::nearbyint(v); }

// The same colour with its alpha multiplied by k and rounded half to even; no clamping.
inline Rgba alpha_mul(Rgba c, double k) {
  c.a = static_cast<int>(round_half_even(c.a * k));
  return c;
}

// Black or white, whichever reads better on the background; alpha is not looked at.
inline Rgba contrast_text_color(Rgba bg) {
  const double luminance = (0.299 * bg.r + 0.587 * bg.g + 0.114 * bg.b) / 255.0;
  return luminance > 0.5 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
}

}  // namespace trazzo::plot
