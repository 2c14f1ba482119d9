#include "export/svg_writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/utf8.hpp"

namespace trazzo::gui::embedded {
// Defined by the GUI library, which embeds the interface font at build time.
std::span<const unsigned char> interface_font();
}  // namespace trazzo::gui::embedded

namespace trazzo::exporting {

namespace {

bool append_non_finite(std::string& out, double v) {
  if (std::isnan(v)) {
    out += "nan";
  } else if (std::isinf(v)) {
    out += v > 0 ? "inf" : "-inf";
  } else {
    return false;
  }
  return true;
}

// Fixed-point text of v with `decimals` decimals, the exact value rounded half to even.
std::string_view fixed(std::array<char, 400>& buf, double v, int decimals) {
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
  return {buf.data(), static_cast<std::size_t>(r.ptr - buf.data())};
}

std::string base64(std::span<const unsigned char> bytes) {
  static constexpr char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (i < bytes.size()) {
    const unsigned v = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool drawn(Rgba c) { return c.a != 0; }

}  // namespace

void append_number(std::string& out, double v) {
  if (append_non_finite(out, v)) return;
  std::array<char, 400> buf;
  std::string_view s = fixed(buf, v, 2);
  while (s.back() == '0') s.remove_suffix(1);
  if (s.back() == '.') s.remove_suffix(1);
  if (s == "-0") s = "0";
  out += s;
}

void append_fixed(std::string& out, double v, int decimals) {
  std::array<char, 400> buf;
  out += fixed(buf, v, decimals);
}

std::string format_number(double v) {
  std::string out;
  append_number(out, v);
  return out;
}

void append_vertex(std::string& out, double x, double y) {
  const auto one = [&out](double v) {
    if (append_non_finite(out, v)) return;
    // Below 10000 the two-decimal text has at most six significant digits, so "%g" of the
    // rounded value is that text without its trailing zeros: the one conversion suffices.
    if (std::abs(v) < 9999.99) {
      append_number(out, v);
      return;
    }
    std::array<char, 400> buf;
    const std::string_view rounded_text = fixed(buf, v, 2);
    double rounded = 0.0;
    std::from_chars(rounded_text.data(), rounded_text.data() + rounded_text.size(), rounded);
    const auto r =
        std::to_chars(buf.data(), buf.data() + buf.size(), rounded, std::chars_format::general, 6);
    std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    out += s == "-0" ? "0" : s;
  };
  one(x);
  out += ',';
  one(y);
}

std::string paint(Rgba c, std::string_view kind) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(kind);
  out += "=\"#";
  for (const int component : {c.r, c.g, c.b}) {
    out += hex[(component >> 4) & 15];
    out += hex[component & 15];
  }
  out += '"';
  if (c.a < 255) {
    std::array<char, 400> buf;
    out += ' ';
    out += kind;
    out += "-opacity=\"";
    out += fixed(buf, c.a / 255.0, 3);
    out += '"';
  }
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

SvgWriter::SvgWriter(double ox, double oy, std::shared_ptr<const FontMetrics> font)
    : ox_(ox), oy_(oy), font_(std::move(font)) {}

void SvgWriter::add(std::string element) { parts_.push_back(std::move(element)); }

void SvgWriter::add_def(std::string definition) { defs_.push_back(std::move(definition)); }

void SvgWriter::clip(double x0, double y0, double x1, double y1) {
  std::string id = "c";
  id += std::to_string(++clip_id_);
  std::string def = "<clipPath id=\"" + id + "\"><rect x=\"";
  append_number(def, x0 - ox_);
  def += "\" y=\"";
  append_number(def, y0 - oy_);
  def += "\" width=\"";
  append_number(def, std::max(0.0, x1 - x0));
  def += "\" height=\"";
  append_number(def, std::max(0.0, y1 - y0));
  def += "\"/></clipPath>";
  defs_.push_back(std::move(def));
  parts_.push_back("<g clip-path=\"url(#" + id + ")\">");
}

void SvgWriter::group(std::string_view attrs) {
  parts_.push_back(attrs.empty() ? std::string("<g>") : "<g " + std::string(attrs) + ">");
}

void SvgWriter::end() { parts_.emplace_back("</g>"); }

void SvgWriter::rect_filled(double x0, double y0, double x1, double y1, Rgba color,
                            double rounding) {
  if (!drawn(color) || x1 <= x0 || y1 <= y0) return;
  std::string e = "<rect x=\"";
  append_number(e, x0 - ox_);
  e += "\" y=\"";
  append_number(e, y0 - oy_);
  e += "\" width=\"";
  append_number(e, x1 - x0);
  e += "\" height=\"";
  append_number(e, y1 - y0);
  e += '"';
  if (rounding > 0) {
    e += " rx=\"";
    append_number(e, rounding);
    e += '"';
  }
  e += ' ';
  e += paint(color);
  e += "/>";
  parts_.push_back(std::move(e));
}

void SvgWriter::rect_outline(double x0, double y0, double x1, double y1, Rgba color,
                             double thickness, double rounding) {
  if (!drawn(color) || thickness <= 0) return;
  std::string e = "<rect x=\"";
  append_number(e, x0 + 0.5 - ox_);
  e += "\" y=\"";
  append_number(e, y0 + 0.5 - oy_);
  e += "\" width=\"";
  append_number(e, std::max(0.0, x1 - x0 - 1));
  e += "\" height=\"";
  append_number(e, std::max(0.0, y1 - y0 - 1));
  e += '"';
  if (rounding > 0) {
    e += " rx=\"";
    append_number(e, rounding);
    e += '"';
  }
  e += " fill=\"none\" ";
  e += paint(color, "stroke");
  e += " stroke-width=\"";
  append_number(e, thickness);
  e += "\"/>";
  parts_.push_back(std::move(e));
}

void SvgWriter::line(double x0, double y0, double x1, double y1, Rgba color, double thickness,
                     double offset) {
  if (!drawn(color) || thickness <= 0) return;
  std::string e = "<line x1=\"";
  append_number(e, x0 + offset - ox_);
  e += "\" y1=\"";
  append_number(e, y0 + offset - oy_);
  e += "\" x2=\"";
  append_number(e, x1 + offset - ox_);
  e += "\" y2=\"";
  append_number(e, y1 + offset - oy_);
  e += "\" ";
  e += paint(color, "stroke");
  e += " stroke-width=\"";
  append_number(e, thickness);
  e += "\"/>";
  parts_.push_back(std::move(e));
}

void SvgWriter::polygon(std::span<const Point> points, Rgba color) {
  if (!drawn(color)) return;
  std::string e = "<polygon points=\"";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) e += ' ';
    append_number(e, points[i].x - ox_);
    e += ',';
    append_number(e, points[i].y - oy_);
  }
  e += "\" ";
  e += paint(color);
  e += "/>";
  parts_.push_back(std::move(e));
}

void SvgWriter::path(std::string_view d, Rgba stroke, double width, const Rgba* fill,
                     std::string_view extra) {
  if (d.empty()) return;
  std::string e;
  e.reserve(d.size() + 128);
  e += "<path d=\"";
  e += d;
  e += "\" ";
  e += fill && drawn(*fill) ? paint(*fill) : std::string("fill=\"none\"");
  e += ' ';
  if (drawn(stroke)) {
    e += paint(stroke, "stroke");
    e += " stroke-width=\"";
    append_number(e, width);
    e += '"';
  } else {
    e += "stroke=\"none\"";
  }
  e += " stroke-linejoin=\"round\"";
  e += extra;
  e += "/>";
  parts_.push_back(std::move(e));
}

std::string SvgWriter::pen_positions(std::u32string_view s, double start) const {
  std::string positions;
  double pen = start;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i) positions += ' ';
    append_number(positions, pen);
    pen += font_->advance(s[i]);
  }
  return positions;
}

void SvgWriter::text(double x, double y, std::string_view s, Rgba color) {
  if (s.empty() || !drawn(color)) return;
  x = std::floor(x);
  y = std::floor(y);
  int line_index = 0;
  for (;;) {
    const auto stop = s.find('\n');
    const std::string_view piece = s.substr(0, stop);
    if (!piece.empty()) {
      const std::vector<char32_t> chars = core::decode_utf8(piece);
      std::string e = "<text x=\"";
      e += pen_positions({chars.data(), chars.size()}, x - ox_);
      e += "\" y=\"";
      append_number(e, (y - oy_) + font_->ascent() + line_index * font_->line_height());
      e += "\" ";
      e += paint(color);
      e += '>';
      e += xml_escape(piece);
      e += "</text>";
      parts_.push_back(std::move(e));
    }
    if (stop == std::string_view::npos) break;
    s.remove_prefix(stop + 1);
    ++line_index;
  }
}

void SvgWriter::text_vertical(double x, double y, std::string_view s, Rgba color) {
  if (s.empty() || !drawn(color)) return;
  x = std::floor(x);
  y = std::floor(y);
  const std::vector<char32_t> chars = core::decode_utf8(s);
  std::string e = "<text transform=\"translate(";
  append_number(e, (x - ox_) + font_->ascent());
  e += ' ';
  append_number(e, y - oy_);
  e += ") rotate(-90)\" x=\"";
  e += pen_positions({chars.data(), chars.size()}, 0.0);
  e += "\" y=\"0\" ";
  e += paint(color);
  e += '>';
  e += xml_escape(s);
  e += "</text>";
  parts_.push_back(std::move(e));
}

std::string SvgWriter::document(double width, double height, double gs, bool embed_font) const {
  std::string font_face;
  if (embed_font) {
    const auto bytes = interface_font_bytes();
    if (!bytes.empty()) {
      font_face = "@font-face{font-family:'" + std::string(font_family) +
                  "';font-weight:500;src:url(data:font/ttf;base64," + base64(bytes) +
                  ") format('truetype');}";
    }
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
      "version=\"1.1\" width=\"";
  append_number(out, width / gs);
  out += "\" height=\"";
  append_number(out, height / gs);
  out += "\" viewBox=\"0 0 ";
  append_number(out, width);
  out += ' ';
  append_number(out, height);
  out += "\">\n<defs><style>";
  out += font_face;
  // The family is the interface font's own, the fallbacks faces of nearly the same metrics;
  // the size is the em size of the font the advances were measured with.
  out += "text{font-family:'" + std::string(font_family) + "'," + std::string(font_fallbacks) +
         ";font-weight:500;font-size:";
  append_number(out, font_->em_size());
  out += "px;white-space:pre}</style>";
  for (const std::string& def : defs_) out += def;
  out += "</defs>\n";
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    if (i) out += '\n';
    out += parts_[i];
  }
  out += "\n</svg>\n";
  return out;
}

std::span<const unsigned char> interface_font_bytes() { return gui::embedded::interface_font(); }

}  // namespace trazzo::exporting
