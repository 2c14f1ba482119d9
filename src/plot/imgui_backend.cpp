#include "plot/imgui_backend.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <type_traits>
#include <vector>

#include "gui/fonts.hpp"
#include "plot/drawable.hpp"

namespace trazzo::plot {

namespace {

// Line end points and outlines sit on pixel centres, as in the SVG export: Dear ImGui's
// AddLine and AddRect add the half pixel themselves (AddRect inward), so they get whole pixels.
ImVec2 floored(Point p) {
  return {static_cast<float>(std::floor(p.x)), static_cast<float>(std::floor(p.y))};
}

void draw_text(const TextPrim& t, ImDrawList& out, const ImGuiTextMeasurer& font) {
  const ImVec2 pos = floored(t.pos);
  const int first_vertex = out.VtxBuffer.Size;
  gui::note_text_glyphs(t.text);
  out.AddText(font.font(), font.size(), pos, to_imgui_color(t.color), t.text.data(),
              t.text.data() + t.text.size());
  if (!t.vertical) return;
  // Turn the line a quarter counter-clockwise about its start: it then reads bottom to top
  // with `pos` at the bottom-left corner of its box.
  for (int i = first_vertex; i < out.VtxBuffer.Size; ++i) {
    ImVec2& v = out.VtxBuffer[i].pos;
    const ImVec2 d{v.x - pos.x, v.y - pos.y};
    v = {pos.x + d.y, pos.y - d.x};
  }
}

// Dear ImGui fills convex shapes only. A band outline (one edge forwards, the other
// backwards, an even number of points) is filled as a strip of quads, which is right however
// the band bends; any other outline is filled as a convex one.
void draw_polygon(const PolygonPrim& p, ImDrawList& out) {
  if (p.points.size() < 3) return;
  std::vector<ImVec2> pts;
  pts.reserve(p.points.size());
  for (const Point& q : p.points) pts.push_back(to_imvec(q));
  const ImU32 col = to_imgui_color(p.color);
  const std::size_t n = pts.size();
  if (n % 2 == 0) {
    const std::size_t half = n / 2;
    for (std::size_t i = 0; i + 1 < half; ++i) {
      out.AddQuadFilled(pts[i], pts[i + 1], pts[n - 2 - i], pts[n - 1 - i], col);
    }
    return;
  }
  out.AddConvexPolyFilled(pts.data(), static_cast<int>(n), col);
}

bool all_drawable(const std::vector<Point>& points) {
  return std::all_of(points.begin(), points.end(), [](Point p) { return drawable(p); });
}

}  // namespace

ImGuiTextMeasurer::ImGuiTextMeasurer(const ImFont* font, float size)
    : font_(font ? font : ImGui::GetFont()), size_(size > 0 ? size : ImGui::GetFontSize()) {}

double ImGuiTextMeasurer::width(std::string_view line) const {
  return font_->CalcTextSizeA(size_, FLT_MAX, 0.0f, line.data(), line.data() + line.size()).x;
}

std::uint64_t ImGuiTextMeasurer::generation() const {
  const auto font_bits = reinterpret_cast<std::uintptr_t>(font_);
  const auto size_bits = static_cast<std::uint64_t>(std::lround(size_ * 64.0f));
  return std::hash<std::uint64_t>{}(font_bits) ^ (size_bits * 0x9E3779B97F4A7C15ull) ^
         static_cast<std::uint64_t>(font_->Scale * 1024.0f);
}

void draw_to_imgui(const DrawList& list, ImDrawList& out, const ImGuiTextMeasurer& font) {
  for (const Primitive& prim : list.items()) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, LinePrim>) {
            if (!drawable(p.a) || !drawable(p.b)) return;
            out.AddLine(floored(p.a), floored(p.b), to_imgui_color(p.color),
                        drawn_length(p.thickness));
          } else if constexpr (std::is_same_v<T, PolylinePrim>) {
            if (!all_drawable(p.points)) return;
            if (p.points.size() == 1) {
              out.AddCircleFilled(to_imvec(p.points[0]), drawn_length(p.thickness / 2),
                                  to_imgui_color(p.color));
              return;
            }
            std::vector<ImVec2> pts;
            pts.reserve(p.points.size());
            for (const Point& q : p.points) pts.push_back(to_imvec(q));
            out.AddPolyline(pts.data(), static_cast<int>(pts.size()), to_imgui_color(p.color), 0,
                            drawn_length(p.thickness));
          } else if constexpr (std::is_same_v<T, CirclePrim>) {
            if (!drawable(p.center)) return;
            const ImVec2 c = to_imvec(p.center);
            const float r = drawn_length(p.radius);
            if (p.fill.a) out.AddCircleFilled(c, r, to_imgui_color(p.fill));
            if (p.outline.a && p.thickness > 0)
              out.AddCircle(c, r, to_imgui_color(p.outline), 0, drawn_length(p.thickness));
          } else if constexpr (std::is_same_v<T, FilledRectPrim>) {
            const Point a{p.rect.x0, p.rect.y0}, b{p.rect.x1, p.rect.y1};
            if (!drawable(a) || !drawable(b)) return;
            out.AddRectFilled(to_imvec(a), to_imvec(b), to_imgui_color(p.color),
                              drawn_length(p.rounding));
          } else if constexpr (std::is_same_v<T, OutlineRectPrim>) {
            const Point a{p.rect.x0, p.rect.y0}, b{p.rect.x1, p.rect.y1};
            if (!drawable(a) || !drawable(b)) return;
            // Stroked half a pixel inside: the outline covers the rectangle's edge pixels.
            out.AddRect(floored(a), floored(b), to_imgui_color(p.color), drawn_length(p.rounding),
                        0, drawn_length(p.thickness));
          } else if constexpr (std::is_same_v<T, PolygonPrim>) {
            if (all_drawable(p.points)) draw_polygon(p, out);
          } else if constexpr (std::is_same_v<T, TextPrim>) {
            if (drawable(p.pos)) draw_text(p, out, font);
          } else if constexpr (std::is_same_v<T, ClipPushPrim>) {
            push_clip(out, p.rect);
          } else if constexpr (std::is_same_v<T, ClipPopPrim>) {
            out.PopClipRect();
          }
        },
        prim);
  }
}

}  // namespace trazzo::plot
