// The icon glyphs drawn into the font atlas.

#include <gtest/gtest.h>

#include "gui/icon_glyphs.hpp"

#include "core/utf8.hpp"

namespace trazzo::gui {
namespace {

TEST(IconGlyphs, EachLabelSpellsItsCodePoint) {
  const struct {
    std::string_view label;
    char32_t code_point;
  } icons[] = {
      {icon_box, icon_box_code},
      {icon_box_checked, icon_box_checked_code},
      {icon_arrow_right, icon_arrow_right_code},
      {icon_arrow_down, icon_arrow_down_code},
      {icon_blank, icon_blank_code},
      {icon_dot, icon_dot_code},
      {icon_tree, icon_tree_code},
      {icon_split, icon_split_code},
      {icon_vector, icon_vector_code},
      {icon_close, icon_close_code},
      {pictogram_screenshot, pictogram_screenshot_code},
      {pictogram_sidebar, pictogram_sidebar_code},
      {pictogram_live, pictogram_live_code},
  };
  for (const auto& icon : icons)
    EXPECT_EQ(core::decode_utf8(icon.label), std::vector<char32_t>{icon.code_point})
        << std::hex << static_cast<std::uint32_t>(icon.code_point);
}

TEST(IconGlyphs, MatchTheWorkedExampleAtLineHeightTwenty) {
  const IconSet set = rasterise_icons(20, 16);
  EXPECT_EQ(set.side, 12);
  EXPECT_EQ(set.advance, 16);
  EXPECT_EQ(set.dx, 2);
  EXPECT_EQ(set.dy, 5);
  ASSERT_EQ(set.glyphs.size(), 10u);
  EXPECT_EQ(set.glyphs[9].code_point, 0xE009u);
  const auto row = [](const IconGlyph& g, int r) {
    return std::vector<int>(g.alpha.begin() + r * g.width, g.alpha.begin() + (r + 1) * g.width);
  };
  const std::vector<int> dot_row = {0, 0, 0, 143, 255, 255, 255, 255, 143, 0, 0, 0};
  EXPECT_EQ(row(set.glyphs[5], 5), dot_row);
  EXPECT_EQ(row(set.glyphs[5], 6), dot_row);
  EXPECT_EQ(row(set.glyphs[0], 0),
            (std::vector<int>{0, 112, 191, 191, 191, 191, 191, 191, 191, 191, 112, 0}));
  EXPECT_EQ(set.glyphs[4].alpha, std::vector<std::uint8_t>{0});
}

std::vector<int> pixel_row(const IconGlyph& g, int r) {
  return std::vector<int>(g.alpha.begin() + r * g.width, g.alpha.begin() + (r + 1) * g.width);
}

TEST(VectorIcon, MatchesTheWorkedExampleAtLineHeightTwelve) {
  const IconGlyph g = rasterise_vector_icon(12, 10);
  ASSERT_EQ(g.width, 9);
  EXPECT_EQ(g.advance, 11);
  EXPECT_EQ(g.dx, 1);
  EXPECT_EQ(g.dy, 2);
  const std::vector<std::vector<int>> rows = {
      {0, 0, 0, 0, 0, 0, 64, 64, 16},          {0, 0, 0, 0, 0, 0, 255, 255, 64},
      {0, 0, 0, 0, 0, 0, 255, 255, 64},        {0, 0, 0, 48, 64, 112, 239, 175, 0},
      {0, 48, 223, 255, 255, 255, 223, 48, 0}, {0, 175, 239, 112, 64, 48, 0, 0, 0},
      {64, 255, 255, 0, 0, 0, 0, 0, 0},        {64, 255, 255, 0, 0, 0, 0, 0, 0},
      {16, 64, 64, 0, 0, 0, 0, 0, 0}};
  for (int r = 0; r < 9; ++r) EXPECT_EQ(pixel_row(g, r), rows[r]) << "row " << r;
}

TEST(VectorIcon, MatchesTheWorkedExampleAtLineHeightTwentyAndIsSymmetric) {
  const IconGlyph g = rasterise_vector_icon(20, 16);
  ASSERT_EQ(g.width, 14);
  EXPECT_EQ(g.advance, 16);
  EXPECT_EQ(g.dy, 4);
  EXPECT_EQ(pixel_row(g, 6),
            (std::vector<int>{0, 0, 0, 32, 159, 223, 255, 255, 255, 255, 239, 48, 0, 0}));
  EXPECT_EQ(pixel_row(g, 10), (std::vector<int>{0, 255, 255, 255, 128, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(pixel_row(g, 0), std::vector<int>(14, 0));
  for (int r = 0; r < 14; ++r)
    for (int c = 0; c < 14; ++c) EXPECT_EQ(g.alpha[r * 14 + c], g.alpha[(13 - r) * 14 + (13 - c)]);
}

TEST(VectorIcon, CellGrowsFromItsMinimum) {
  for (const auto& [height, side] : {std::pair{12, 9}, {13, 9}, {14, 10}, {15, 11}, {20, 14}})
    EXPECT_EQ(rasterise_vector_icon(height, 10).width, side) << height;
}

TEST(IconGlyphs, SmallLinesKeepTheMinimumCell) {
  EXPECT_EQ(rasterise_icons(12, 10).side, 7);
  EXPECT_EQ(rasterise_icons(13, 10).side, 8);
  EXPECT_EQ(rasterise_icons(10, 8).advance, 9);
  EXPECT_EQ(rasterise_icons(11, 8).advance, 9);
}

}  // namespace
}  // namespace trazzo::gui
