#pragma once
// The interface font's own icon glyphs: small geometric shapes rasterised by supersampling
// (4 x 4 samples per pixel, coverage as alpha) at private-use code points, drawn in the colour
// of the text around them.

#include <cstdint>
#include <string_view>
#include <vector>

namespace trazzo::gui {

// UTF-8 labels of the icons.
inline constexpr std::string_view icon_box = "\xee\x80\x80";          // U+E000 empty check box
inline constexpr std::string_view icon_box_checked = "\xee\x80\x81";  // U+E001 ticked check box
inline constexpr std::string_view icon_arrow_right = "\xee\x80\x82";  // U+E002
inline constexpr std::string_view icon_arrow_down = "\xee\x80\x83";   // U+E003
inline constexpr std::string_view icon_blank = "\xee\x80\x84";        // U+E004 spacer
inline constexpr std::string_view icon_dot = "\xee\x80\x85";          // U+E005
inline constexpr std::string_view icon_tree = "\xee\x80\x87";         // U+E007 indented list
inline constexpr std::string_view icon_split = "\xee\x80\x88";        // U+E008 box with a bar
inline constexpr std::string_view icon_vector = "\xee\x80\x89";       // U+E009 S-curve between two anchors
inline constexpr std::string_view icon_close = "\xee\x80\x8a";        // U+E00A diagonal cross
inline constexpr double icon_advance_ratio = 0.8;

struct IconGlyph {
  char32_t code_point = 0;
  int width = 0;  // the bitmap, top row first, one alpha byte per pixel
  int height = 0;
  std::vector<std::uint8_t> alpha;
  int advance = 0;
  int dx = 0;
  int dy = 0;  // offset of the bitmap's top from the top of the line
};

// The cell of the nine small icons; the vector icon has a larger cell of its own.
struct IconSet {
  int side = 0;
  int advance = 0;
  int dx = 0;
  int dy = 0;
  std::vector<IconGlyph> glyphs;  // box, checked box, right, down, blank, dot, tree, split, close, vector
};

// The icons for a line `line_height` pixels high whose baseline lies `origin_y` below its top.
IconSet rasterise_icons(int line_height, double origin_y);
// The vector icon (U+E009) alone, as rasterise_icons adds it last.
IconGlyph rasterise_vector_icon(int line_height, double origin_y);

}  // namespace trazzo::gui
