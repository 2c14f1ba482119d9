#pragma once

#include <string>
#include <variant>
#include <vector>

#include "plot/geometry.hpp"

namespace trazzo::plot {

// Backend-neutral drawing primitives in framebuffer pixels, unrounded. A backend moves line
// end points and outline rectangles by half a pixel onto pixel centres and floors text
// positions, the same way on screen and in the SVG export.
struct LinePrim {
  Point a;
  Point b;
  Rgba color;
  double thickness = 1.0;
};

struct FilledRectPrim {
  Rect rect;
  Rgba color;
  double rounding = 0.0;
};

// Stroked half a pixel inside the rectangle.
struct OutlineRectPrim {
  Rect rect;
  Rgba color;
  double thickness = 1.0;
  double rounding = 0.0;
};

// Connected line segments through the points; a single point is drawn as a dot.
struct PolylinePrim {
  std::vector<Point> points;
  Rgba color;
  double thickness = 1.0;
};

struct CirclePrim {
  Point center;
  double radius = 1.0;
  Rgba fill;
  Rgba outline;
  double thickness = 1.0;
};

// Filled, possibly concave or self-crossing outline (filled with the nonzero rule).
struct PolygonPrim {
  std::vector<Point> points;
  Rgba color;
};

// Horizontal text: `pos` is the top-left corner of its first line; lines split at "\n" are one
// line height apart. Vertical text reads bottom to top, one line, `pos` being the bottom-left
// corner of the turned line box.
struct TextPrim {
  Point pos;
  std::string text;
  Rgba color;
  bool vertical = false;
};

// Clips everything up to the matching ClipPopPrim to a rectangle.
struct ClipPushPrim {
  Rect rect;
};
struct ClipPopPrim {};

using Primitive = std::variant<LinePrim, PolylinePrim, CirclePrim, FilledRectPrim, OutlineRectPrim,
                               PolygonPrim, TextPrim, ClipPushPrim, ClipPopPrim>;

// An ordered list of primitives, back to front. Elements that would not show (transparent
// colour, no width, empty rectangle or text) are left out as they are added.
class DrawList {
 public:
  void line(Point a, Point b, Rgba color, double thickness = 1.0);
  void polyline(std::vector<Point> points, Rgba color, double thickness = 1.0);
  void circle(Point center, double radius, Rgba fill, Rgba outline, double thickness = 1.0);
  void filled_rect(const Rect& r, Rgba color, double rounding = 0.0);
  void outline_rect(const Rect& r, Rgba color, double thickness = 1.0, double rounding = 0.0);
  void polygon(std::vector<Point> points, Rgba color);
  void text(Point pos, std::string text, Rgba color);
  void vertical_text(Point pos, std::string text, Rgba color);
  void push_clip(const Rect& r) { items_.emplace_back(ClipPushPrim{r}); }
  void pop_clip() { items_.emplace_back(ClipPopPrim{}); }
  void append(const DrawList& other) {
    items_.insert(items_.end(), other.items_.begin(), other.items_.end());
  }

  const std::vector<Primitive>& items() const { return items_; }
  bool empty() const { return items_.empty(); }
  // Empties the list, keeping its storage for what it draws next.
  void clear() { items_.clear(); }

 private:
  std::vector<Primitive> items_;
};

}  // namespace trazzo::plot
