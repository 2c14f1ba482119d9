#pragma once
// Every icon glyph of the interface font, as code points and UTF-8 labels: our own small
// geometric shapes, rasterised by supersampling (4 x 4 samples per pixel, coverage as alpha) at
// private-use code points and drawn in the colour of the text around them, and the toolbar
// pictograms taken from the Material icon font.

#include <cstdint>
#include <string_view>
#include <vector>

namespace trazzo::gui {

// Our own icons: code points, then UTF-8 labels.
inline constexpr char32_t icon_box_code = 0xE000;          // empty check box
inline constexpr char32_t icon_box_checked_code = 0xE001;  // ticked check box
inline constexpr char32_t icon_arrow_right_code = 0xE002;
inline constexpr char32_t icon_arrow_down_code = 0xE003;
inline constexpr char32_t icon_blank_code = 0xE004;  // spacer
inline constexpr char32_t icon_dot_code = 0xE005;
inline constexpr char32_t icon_tree_code = 0xE007;    // indented list
inline constexpr char32_t icon_split_code = 0xE008;   // box with a bar
inline constexpr char32_t icon_vector_code = 0xE009;  // S-curve between two anchors
inline constexpr char32_t icon_close_code = 0xE00A;   // diagonal cross
inline constexpr std::string_view icon_box = "\xee\x80\x80";
inline constexpr std::string_view icon_box_checked = "\xee\x80\x81";
inline constexpr std::string_view icon_arrow_right = "\xee\x80\x82";
inline constexpr std::string_view icon_arrow_down = "\xee\x80\x83";
inline constexpr std::string_view icon_blank = "\xee\x80\x84";
inline constexpr std::string_view icon_dot = "\xee\x80\x85";
inline constexpr std::string_view icon_tree = "\xee\x80\x87";
inline constexpr std::string_view icon_split = "\xee\x80\x88";
inline constexpr std::string_view icon_vector = "\xee\x80\x89";
inline constexpr std::string_view icon_close = "\xee\x80\x8a";
// The advance of an icon, as a share of the font's pixel size.
inline constexpr double icon_advance_ratio = 0.8;

// Toolbar pictograms from the Material icon font, merged into the interface font at their
// own code points: "Take screenshot", "Show/hide the sidebar", "Re-plot files when they change".
inline constexpr char32_t pictogram_screenshot_code = 0xE412;  // photo camera
inline constexpr char32_t pictogram_sidebar_code = 0xF114;     // view sidebar
inline constexpr char32_t pictogram_live_code = 0xE627;        // sync
inline constexpr std::string_view pictogram_screenshot = "\xee\x90\x92";
inline constexpr std::string_view pictogram_sidebar = "\xef\x84\x94";
inline constexpr std::string_view pictogram_live = "\xee\x98\xa7";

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
  std::vector<IconGlyph>
      glyphs;  // box, checked box, right, down, blank, dot, tree, split, close, vector
};

// The icons for a line `line_height` pixels high whose baseline lies `origin_y` below its top.
IconSet rasterise_icons(int line_height, double origin_y);
// The vector icon (U+E009) alone, as rasterise_icons adds it last.
IconGlyph rasterise_vector_icon(int line_height, double origin_y);

}  // namespace trazzo::gui
