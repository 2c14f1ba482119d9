#pragma once
// The interface font's metrics at one pixel size, as the export measures and places text:
// the glyph advances the GUI renders with, taken from the GUI's own glyph set, so that
// exported labels take exactly the room they take on screen.

#include <memory>
#include <string_view>
#include <unordered_map>

#include "plot/text.hpp"

struct ImFont;

namespace trazzo::exporting {

class FontMetrics : public plot::TextMeasurer {
 public:
  // `advances` by code point; `fallback` (0 or less: the advance of "?", else half the size)
  // serves code points without an entry.
  // `em_size` (0 or less: `size`) is the font size a document declares for these advances.
  FontMetrics(int size, double line_height, double ascent,
              std::unordered_map<char32_t, double> advances, double fallback = 0.0,
              double em_size = 0.0);

  int size() const { return size_; }
  double em_size() const { return em_size_; }
  double ascent() const { return ascent_; }
  double fallback() const { return fallback_; }
  double line_height() const override { return line_height_; }
  // Sum of the advances of the line's characters; a line feed counts like any character.
  double width(std::string_view line) const override;
  double advance(char32_t c) const;

 private:
  int size_;
  double line_height_;
  double ascent_;
  std::unordered_map<char32_t, double> advances_;
  double fallback_;
  double em_size_;
};

// The pixel size of the interface font at a global scale: 12 x scale, halves to even.
int font_pixel_size(double global_scale);

// The metrics of a Dear ImGui font at `size` pixels, read from its glyph table, with the em
// size a document declares for them. Call on the UI thread (the font atlas belongs to it).
FontMetrics capture_font_metrics(const ImFont& font, float size, double em_size = 0.0);

// The metrics of the GUI's interface font at its current size, measured once per pixel size
// for the life of the process and shared by every export. Call on the UI thread.
std::shared_ptr<const FontMetrics> interface_font_metrics();

}  // namespace trazzo::exporting
