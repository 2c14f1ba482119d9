#include "gui/icon_glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace trazzo::gui {

namespace {

constexpr int supersample = 4;

struct Point {
  double x, y;
};

int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

double segment_distance(double x, double y, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

bool inside_triangle(double x, double y, Point a, Point b, Point c) {
  const auto edge = [&](Point p, Point q) {
    return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
  };
  const double d1 = edge(a, b), d2 = edge(b, c), d3 = edge(c, a);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

// The alpha bitmap of a shape: the share of the 16 samples per pixel that lie inside.
IconGlyph to_image(char32_t code_point, int side,
                   const std::function<bool(double, double)>& inside) {
  IconGlyph glyph{code_point, side, side,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side)};
  for (int row = 0; row < side; ++row)
    for (int col = 0; col < side; ++col) {
      int hits = 0;
      for (int sy = 0; sy < supersample; ++sy)
        for (int sx = 0; sx < supersample; ++sx)
          hits += inside(col + (sx + 0.5) / supersample, row + (sy + 0.5) / supersample);
      glyph.alpha[static_cast<std::size_t>(row) * side + col] =
          static_cast<std::uint8_t>(round_even(hits / 16.0 * 255.0));
    }
  return glyph;
}

}  // namespace

IconSet rasterise_icons(int line_height, double origin_y) {
  IconSet set;
  const int side = std::max(7, round_even(0.6 * line_height));
  set.side = side;
  set.advance = std::max(side + 2, round_even(icon_advance_ratio * line_height));
  set.dx = (set.advance - side) / 2;
  set.dy = round_even(origin_y - 0.53 * line_height / 2 - side / 2.0);
  const double s = side;
  const double half = s / 2 - 0.25;
  const double radius = 0.2 * s;
  const double ring = std::max(1.0, s / 9);
  const double stroke = std::max(0.7, 0.1 * s);
  const double c = s / 2;
  const auto box_distance = [=](double x, double y) {
    const double qx = std::abs(x - c) - (half - radius), qy = std::abs(y - c) - (half - radius);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           radius;
  };
  const auto in_ring = [=](double x, double y) {
    const double d = box_distance(x, y);
    return d <= 0 && d > -ring;
  };
  const auto p = [s](double x, double y) { return Point{x * s, y * s}; };
  const double tick_width = std::max(0.7, 0.08 * s);
  const auto in_tick = [=](double x, double y) {
    return std::min(segment_distance(x, y, p(0.24, 0.52), p(0.43, 0.71)),
                    segment_distance(x, y, p(0.43, 0.71), p(0.77, 0.31))) <= tick_width;
  };
  set.glyphs.push_back(to_image(icon_box_code, side, in_ring));
  set.glyphs.push_back(to_image(icon_box_checked_code, side, [=](double x, double y) {
    return box_distance(x, y) <= 0 && !in_tick(x, y);
  }));
  set.glyphs.push_back(to_image(icon_arrow_right_code, side, [=](double x, double y) {
    return inside_triangle(x, y, p(0.3, 0.15), p(0.3, 0.85), p(0.85, 0.5));
  }));
  set.glyphs.push_back(to_image(icon_arrow_down_code, side, [=](double x, double y) {
    return inside_triangle(x, y, p(0.15, 0.3), p(0.85, 0.3), p(0.5, 0.85));
  }));
  set.glyphs.push_back(IconGlyph{icon_blank_code, 1, 1, {0}});
  set.glyphs.push_back(to_image(icon_dot_code, side, [=](double x, double y) {
    return std::hypot(x - 0.5 * s, y - 0.5 * s) <= 0.22 * s;
  }));
  set.glyphs.push_back(to_image(icon_tree_code, side, [=](double x, double y) {
    for (const auto& [row, start] :
         {std::pair{0.22, 0.12}, std::pair{0.5, 0.32}, std::pair{0.78, 0.52}})
      if (segment_distance(x, y, p(start, row), p(0.9, row)) <= 0.6 * stroke) return true;
    return false;
  }));
  set.glyphs.push_back(to_image(icon_split_code, side, [=](double x, double y) {
    return in_ring(x, y) ||
           (std::abs(y - 0.5 * s) <= 0.55 * stroke && std::abs(x - 0.5 * s) <= half);
  }));
  set.glyphs.push_back(to_image(icon_close_code, side, [=](double x, double y) {
    return std::min(segment_distance(x, y, p(0.22, 0.22), p(0.78, 0.78)),
                    segment_distance(x, y, p(0.22, 0.78), p(0.78, 0.22))) <= 0.6 * stroke;
  }));
  for (IconGlyph& glyph : set.glyphs) {
    glyph.advance = set.advance;
    glyph.dx = set.dx;
    glyph.dy = set.dy;
  }
  set.glyphs.push_back(rasterise_vector_icon(line_height, origin_y));
  return set;
}

// A cubic S-curve drawn as the polyline through 24 of its points, with a square anchor on
// each end; its cell is larger than the other icons' and sits one pixel inside its advance.
IconGlyph rasterise_vector_icon(int line_height, double origin_y) {
  const int side = std::max(9, round_even(0.72 * line_height));
  const double s = side;
  const double stroke = std::max(0.8, 0.075 * s);
  const Point p0{0.2, 0.8}, p1{0.2, 0.25}, p2{0.8, 0.75}, p3{0.8, 0.2};
  constexpr int curve_points = 24;
  std::vector<Point> curve;
  for (int i = 0; i < curve_points; ++i) {
    const double t = static_cast<double>(i) / (curve_points - 1), u = 1 - t;
    const auto bezier = [&](double a, double b, double c, double d) {
      return (u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d) * s;
    };
    curve.push_back({bezier(p0.x, p1.x, p2.x, p3.x), bezier(p0.y, p1.y, p2.y, p3.y)});
  }
  const double half = 0.13 * s;
  IconGlyph glyph = to_image(icon_vector_code, side, [&](double x, double y) {
    for (const Point anchor : {p0, p3})
      if (std::abs(x - anchor.x * s) <= half && std::abs(y - anchor.y * s) <= half) return true;
    for (std::size_t i = 0; i + 1 < curve.size(); ++i)
      if (segment_distance(x, y, curve[i], curve[i + 1]) <= stroke) return true;
    return false;
  });
  glyph.advance = side + 2;
  glyph.dx = 1;
  glyph.dy = round_even(origin_y - 0.53 * line_height / 2 - side / 2.0);
  return glyph;
}

}  // namespace trazzo::gui
