#pragma once
// The SVG 1.1 document of one export while it is drawn. Every position handed to the writer is
// a framebuffer pixel of the live layout; the writer subtracts the crop origin, so the
// document's origin is the crop's top-left corner. Sizes, stroke widths and radii are written
// unchanged. Operations mirror the GUI's drawing primitives so that each covers the same
// pixels as on screen: outlines run half a pixel inside their rectangle, lines sit on pixel
// centres, text is placed glyph by glyph at the pen positions the GUI uses.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/font_metrics.hpp"
#include "plot/geometry.hpp"

namespace trazzo::exporting {

using plot::Point;
using plot::Rgba;

// The family of the interface font (Noto Sans Medium, embedded or installed), and faces of
// nearly its metrics.
inline constexpr std::string_view font_family = "Noto Sans";
inline constexpr std::string_view font_fallbacks = "'Open Sans','Segoe UI',sans-serif";

// A number as the document writes it: two decimals at most (the exact value rounded half to
// even), trailing zeros and a trailing point dropped, "-0" written "0"; "nan", "inf", "-inf".
std::string format_number(double v);
void append_number(std::string& out, double v);
// A finite number with exactly `decimals` decimals, trailing zeros kept ("20.50", "3.00").
void append_fixed(std::string& out, double v, int decimals);

// One vertex of series path data: x and y each rounded to two decimals, then written in "%g"
// form (six significant digits), joined by a comma.
void append_vertex(std::string& out, double x, double y);

// Colour attributes: kind="#rrggbb", then kind-opacity="a/255" with three decimals below 255.
std::string paint(Rgba color, std::string_view kind = "fill");

// "&", "<" and ">" replaced by their entities; nothing else changes.
std::string xml_escape(std::string_view text);

class SvgWriter {
 public:
  SvgWriter(double ox, double oy, std::shared_ptr<const FontMetrics> font);

  double ox() const { return ox_; }
  double oy() const { return oy_; }
  const FontMetrics& font() const { return *font_; }

  // Appends one complete element or tag to the body.
  void add(std::string element);
  // Appends a definition (a marker shape, for instance).
  void add_def(std::string definition);
  // Opens a group clipped to a framebuffer rectangle; closed by end().
  void clip(double x0, double y0, double x1, double y1);
  void group(std::string_view attrs = {});
  void end();

  void rect_filled(double x0, double y0, double x1, double y1, Rgba color, double rounding = 0.0);
  void rect_outline(double x0, double y0, double x1, double y1, Rgba color, double thickness = 1.0,
                    double rounding = 0.0);
  void line(double x0, double y0, double x1, double y1, Rgba color, double thickness = 1.0,
            double offset = 0.5);
  void polygon(std::span<const Point> points, Rgba color);
  // Path data `d` is already in document coordinates. No stroke with a transparent `stroke`.
  void path(std::string_view d, Rgba stroke, double width, const Rgba* fill = nullptr,
            std::string_view extra = {});
  // Text whose first line's box has its top-left corner at (x, y); lines split at "\n".
  void text(double x, double y, std::string_view s, Rgba color);
  // One run reading bottom to top; (x, y) is the bottom-left corner of the turned line box.
  void text_vertical(double x, double y, std::string_view s, Rgba color);

  // The whole document: `width` and `height` are the crop size in framebuffer pixels, shown at
  // that size divided by the global scale `gs`.
  std::string document(double width, double height, double gs, bool embed_font = true) const;

  // A new number for a marker shape of this document.
  int next_marker_id() { return ++marker_id_; }

 private:
  // Pen positions of each character of `s`, from `start`.
  std::string pen_positions(std::u32string_view s, double start) const;

  double ox_;
  double oy_;
  std::shared_ptr<const FontMetrics> font_;
  std::vector<std::string> parts_;
  std::vector<std::string> defs_;
  int clip_id_ = 0;
  int marker_id_ = 0;
};

// The interface font file's bytes (embedded in the program); empty when it cannot be had.
std::span<const unsigned char> interface_font_bytes();

}  // namespace trazzo::exporting
