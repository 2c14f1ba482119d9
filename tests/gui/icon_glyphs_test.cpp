// The icon glyphs drawn into the font atlas.

#include <gtest/gtest.h>

#include "gui/icon_glyphs.hpp"

namespace trazzo::gui {
namespace {

TEST(IconGlyphs, MatchTheWorkedExampleAtLineHeightTwenty) {
  const IconSet set = rasterise_icons(20, 16);
  EXPECT_EQ(set.side, 12);
  EXPECT_EQ(set.advance, 16);
  EXPECT_EQ(set.dx, 2);
  EXPECT_EQ(set.dy, 5);
  ASSERT_EQ(set.glyphs.size(), 9u);
  const auto row = [](const IconGlyph& g, int r) {
    return std::vector<int>(g.alpha.begin() + r * g.width, g.alpha.begin() + (r + 1) * g.width);
  };
  const std::vector<int> dot_row = {0, 0, 0, 143, 255, 255, 255, 255, 143, 0, 0, 0};
  EXPECT_EQ(row(set.glyphs[5], 5), dot_row);
  EXPECT_EQ(row(set.glyphs[5], 6), dot_row);
  EXPECT_EQ(row(set.glyphs[0], 0), (std::vector<int>{0, 112, 191, 191, 191, 191, 191, 191, 191, 191, 112, 0}));
  EXPECT_EQ(set.glyphs[4].alpha, std::vector<std::uint8_t>{0});
}

TEST(IconGlyphs, SmallLinesKeepTheMinimumCell) {
  EXPECT_EQ(rasterise_icons(12, 10).side, 7);
  EXPECT_EQ(rasterise_icons(13, 10).side, 8);
  EXPECT_EQ(rasterise_icons(10, 8).advance, 9);
  EXPECT_EQ(rasterise_icons(11, 8).advance, 9);
}

}  // namespace
}  // namespace trazzo::gui
