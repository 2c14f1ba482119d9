#pragma once

#include <string>
#include <string_view>

#include "plot/geometry.hpp"

namespace trazzo::plot {

// Measures text in the interface font. The layout only needs line widths and the line
// height; the real implementation reads the font's glyph advances.
class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Height of one text line in pixels.
  virtual double line_height() const = 0;
  // Width of one line (no line feeds): the sum of its glyph advances.
  virtual double width(std::string_view line) const = 0;

  // Width of the widest line and line height times the number of lines; an empty text
  // counts as one empty line.
  Size size_of(std::string_view text) const;
};

// Every character (UTF-8 code point) advances by the same amount. Used where no font is
// loaded (tests, benchmarks, headless export checks).
class FixedAdvanceMeasurer : public TextMeasurer {
 public:
  FixedAdvanceMeasurer(double advance, double line_height)
      : advance_(advance), line_height_(line_height) {}
  double line_height() const override { return line_height_; }
  double width(std::string_view line) const override;

 private:
  double advance_;
  double line_height_;
};

// The part of a GUI label shown on screen (gui::visible_part), cut to what can be drawn
// (core::fit_for_display).
std::string visible_label(std::string_view label);

}  // namespace trazzo::plot
