#include "export/font_metrics.hpp"

#include <cmath>
#include <map>
#include <mutex>

#include <imgui.h>

#include "core/utf8.hpp"
#include "gui/fonts.hpp"

namespace trazzo::exporting {

FontMetrics::FontMetrics(int size, double line_height, double ascent,
                         std::unordered_map<char32_t, double> advances, double fallback,
                         double em_size)
    : size_(size),
      line_height_(line_height),
      ascent_(ascent),
      advances_(std::move(advances)),
      fallback_(fallback),
      em_size_(em_size > 0.0 ? em_size : size) {
  if (fallback_ <= 0.0) {
    const auto q = advances_.find(U'?');
    fallback_ = q != advances_.end() ? q->second : size_ * 0.5;
  }
}

double FontMetrics::advance(char32_t c) const {
  const auto it = advances_.find(c);
  return it != advances_.end() ? it->second : fallback_;
}

double FontMetrics::width(std::string_view line) const {
  double w = 0.0;
  for (const char32_t c : core::decode_utf8(line)) w += advance(c);
  return w;
}

int font_pixel_size(double global_scale) {
  return static_cast<int>(std::nearbyint(12.0 * global_scale));
}

FontMetrics capture_font_metrics(const ImFont& font, float size, double em_size) {
  const double scale = font.FontSize > 0 ? size / font.FontSize : 1.0;
  std::unordered_map<char32_t, double> advances;
  advances.reserve(static_cast<std::size_t>(font.Glyphs.Size));
  for (const ImFontGlyph& glyph : font.Glyphs) advances[glyph.Codepoint] = glyph.AdvanceX * scale;
  // Dear ImGui measures characters it has no glyph for with its fallback glyph.
  const double fallback = font.FallbackAdvanceX * scale;
  return FontMetrics(static_cast<int>(std::lround(size)), size, font.Ascent * scale,
                     std::move(advances), fallback, em_size);
}

std::shared_ptr<const FontMetrics> interface_font_metrics() {
  static std::mutex mutex;
  static std::map<int, std::shared_ptr<const FontMetrics>> cache;
  const ImGuiIO& io = ImGui::GetIO();
  const ImFont* font =
      io.FontDefault ? io.FontDefault : (io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0]);
  if (!font) throw std::runtime_error("The interface font is not loaded");
  const int size = static_cast<int>(std::lround(font->FontSize));
  std::lock_guard lock(mutex);
  auto& slot = cache[size];
  if (!slot)
    slot = std::make_shared<const FontMetrics>(
        capture_font_metrics(*font, font->FontSize, gui::interface_font_em_size(font->FontSize)));
  return slot;
}

}  // namespace trazzo::exporting
