#include "plot/draw_list.hpp"

#include "core/text.hpp"

namespace trazzo::plot {

void DrawList::line(Point a, Point b, Rgba color, double thickness) {
  if (color.a == 0 || !(thickness > 0)) return;
  items_.emplace_back(LinePrim{a, b, color, thickness});
}

void DrawList::polyline(std::vector<Point> points, Rgba color, double thickness) {
  if (points.empty() || color.a == 0 || !(thickness > 0)) return;
  items_.emplace_back(PolylinePrim{std::move(points), color, thickness});
}

void DrawList::circle(Point center, double radius, Rgba fill, Rgba outline, double thickness) {
  if (!(radius > 0) || (fill.a == 0 && (outline.a == 0 || !(thickness > 0)))) return;
  items_.emplace_back(CirclePrim{center, radius, fill, outline, thickness});
}

void DrawList::filled_rect(const Rect& r, Rgba color, double rounding) {
  if (color.a == 0 || !(r.x1 > r.x0) || !(r.y1 > r.y0)) return;
  items_.emplace_back(FilledRectPrim{r, color, rounding});
}

void DrawList::outline_rect(const Rect& r, Rgba color, double thickness, double rounding) {
  if (color.a == 0 || !(thickness > 0)) return;
  items_.emplace_back(OutlineRectPrim{r, color, thickness, rounding});
}

void DrawList::polygon(std::vector<Point> points, Rgba color) {
  if (color.a == 0) return;
  items_.emplace_back(PolygonPrim{std::move(points), color});
}

void DrawList::text(Point pos, std::string text, Rgba color) {
  if (text.empty() || color.a == 0) return;
  items_.emplace_back(TextPrim{pos, core::fit_for_display(text), color, false});
}

void DrawList::vertical_text(Point pos, std::string text, Rgba color) {
  if (text.empty() || color.a == 0) return;
  items_.emplace_back(TextPrim{pos, core::fit_for_display(text), color, true});
}

}  // namespace trazzo::plot
