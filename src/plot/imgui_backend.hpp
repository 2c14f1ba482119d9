#pragma once
// The draw-list backend: the engine's backend-neutral primitives drawn with Dear ImGui, and
// text measured in the interface font.

#include <cstdint>
#include <string_view>

#include <imgui.h>

#include "plot/draw_list.hpp"
#include "plot/text.hpp"

namespace trazzo::plot {

inline ImU32 to_imgui_color(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }
inline Rgba from_imgui_color(const ImVec4& c) {
  const auto to_byte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
  return {to_byte(c.x), to_byte(c.y), to_byte(c.z), to_byte(c.w)};
}
inline ImVec2 to_imvec(Point p) { return {static_cast<float>(p.x), static_cast<float>(p.y)}; }
inline Point to_point(ImVec2 p) { return {p.x, p.y}; }

// Measures with a Dear ImGui font at a pixel size (the current font when none is given).
class ImGuiTextMeasurer : public TextMeasurer {
 public:
  explicit ImGuiTextMeasurer(const ImFont* font = nullptr, float size = 0.0f);
  double line_height() const override { return size_; }
  double width(std::string_view line) const override;
  const ImFont* font() const { return font_; }
  float size() const { return size_; }
  // Changes whenever the font or its size does (for caches of laid-out frames).
  std::uint64_t generation() const;

 private:
  const ImFont* font_;
  float size_;
};

// Draws the primitives into a Dear ImGui draw list, clip pushes and pops included.
void draw_to_imgui(const DrawList& list, ImDrawList& out, const ImGuiTextMeasurer& font);

}  // namespace trazzo::plot
