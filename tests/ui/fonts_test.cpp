// The interface font as the program installs it: our icon glyphs and the toolbar pictograms
// travel with the text glyphs.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <imgui.h>

#include "core/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/viewport.hpp"
#include "gui/widgets.hpp"
#include "platform/system_fonts.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::gui {
namespace {

using ui_test::UiTest;

TEST_F(UiTest, TheInterfaceFontCarriesTheIconsAndTheToolbarPictograms) {
  add_default_font(ui.viewport());
  ui.root().add<Text>(std::string(icon_vector) + std::string(pictogram_screenshot) + " A");
  ui.frame(2);
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  for (ImWchar code : {0xE000, 0xE005, 0xE009, 0xE00A, 0xE412, 0xE627, 0xF114, 0x41})
    EXPECT_NE(font->FindGlyphNoFallback(code), nullptr) << std::hex << code;
  const int line = static_cast<int>(std::lround(font->FontSize));
  const IconGlyph vector = rasterise_vector_icon(line, 0);
  EXPECT_FLOAT_EQ(font->FindGlyphNoFallback(0xE009)->AdvanceX, static_cast<float>(vector.advance));
}

// Letters beyond the interface font's ranges in a file's name (Chinese, Greek) are drawn from
// a font that has them once an item shows them, also on a plot; none is drawn as '?'.
TEST_F(UiTest, LettersTheInterfaceFontLacksComeFromAFontThatHasThem) {
  add_default_font(ui.viewport());
  ui.frame(2);
  ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
  constexpr ImWchar dian = 0x7535, ya = 0x538B, omega = 0x03A9;
  ASSERT_EQ(font->FindGlyphNoFallback(dian), nullptr);
  auto name = ui.root().add<Text>("\u7535\u538B_\u03A9.csv");
  ui.frame(2);
  font = ImGui::GetIO().Fonts->Fonts[0];
  for (const ImWchar code : {dian, ya, omega})
    EXPECT_NE(font->FindGlyphNoFallback(code), nullptr) << std::hex << code;
  EXPECT_NE(font->FindGlyphNoFallback(0xE009), nullptr) << "the icons stay";
  // The glyph is drawn: the text is as wide as its letters, not as the fallback's.
  EXPECT_NEAR(name->state().rect.width(), ImGui::CalcTextSize("\u7535\u538B_\u03A9.csv").x, 1);
  EXPECT_GT(font->FindGlyphNoFallback(dian)->AdvanceX, font->FindGlyph('?')->AdvanceX);
  ui.save_screenshot("letters_from_a_system_font");
}

// --- letters as drawn ---------------------------------------------------------------------

// How much ink each pixel of a glyph holds, 0 to 1, row by row.
struct Coverage {
  int width = 0, height = 0;
  std::vector<double> ink;
  double at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x]; }
};

// The shape of a glyph without its place and size: its inked box stretched over a square of
// side `grid`, each cell the mean ink of what falls in it. Letters drawn by two rasterisers, or
// at two sizes, come out alike; two different letters do not.
constexpr int grid = 8;
std::array<double, grid * grid> shape_of(const Coverage& c) {
  int x0 = c.width, x1 = -1, y0 = c.height, y1 = -1;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      if (c.at(x, y) > 0.25)
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
  std::array<double, grid * grid> cells{};
  if (x1 < x0) return cells;
  const double w = x1 - x0 + 1, h = y1 - y0 + 1;
  std::array<int, grid * grid> counts{};
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int gx = std::min(grid - 1, static_cast<int>((x - x0) * grid / w));
      const int gy = std::min(grid - 1, static_cast<int>((y - y0) * grid / h));
      cells[gy * grid + gx] += c.at(x, y);
      ++counts[gy * grid + gx];
    }
  for (int i = 0; i < grid * grid; ++i)
    if (counts[i]) cells[i] /= counts[i];
  return cells;
}

double correlation(const std::array<double, grid * grid>& a,
                   const std::array<double, grid * grid>& b) {
  const double ma = std::accumulate(a.begin(), a.end(), 0.0) / a.size();
  const double mb = std::accumulate(b.begin(), b.end(), 0.0) / b.size();
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The ink of the glyph of `code` in the text `item` draws with `font`, as the window shows it:
// the glyph's box follows from the pen advancing over the letters before it.
Coverage drawn_glyph(const gui::Image& shot, const gui::Item& item, ImFont& font,
                     const std::vector<char32_t>& text, std::size_t index) {
  const ImVec2 origin = item.state().rect.min;
  float pen = 0;
  for (std::size_t i = 0; i < index; ++i)
    pen += font.FindGlyph(static_cast<ImWchar>(text[i]))->AdvanceX;
  const ImFontGlyph& glyph = *font.FindGlyph(static_cast<ImWchar>(text[index]));
  // Its own box alone: a wide letter's neighbour begins right beside it.
  const ui_test::Box box{std::floor(origin.x + pen + glyph.X0), std::floor(origin.y + glyph.Y0),
                         std::ceil(origin.x + pen + glyph.X1), std::ceil(origin.y + glyph.Y1)};
  const ui_test::Measured colours = ui_test::measure(shot, ui_test::box_of(item.state().rect));
  const auto [x0, x1, y0, y1] = ui_test::pixel_span(shot, box);
  Coverage c{x1 - x0, y1 - y0, {}};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // How far the pixel lies from the ground towards the text's colour.
      const ui_test::Pixel p = ui_test::pixel_at(shot, x, y);
      double along = 0, full = 0;
      for (int k = 0; k < 3; ++k) {
        const double d = colours.strongest[k] - colours.background[k];
        along += (p[k] - colours.background[k]) * d;
        full += d * d;
      }
      c.ink.push_back(full > 0 ? std::clamp(along / full, 0.0, 1.0) : 0.0);
    }
  return c;
}

// The glyph of `code` rasterised by FreeType from the first of the system's fallback fonts that
// holds it, as the letters the interface font lacks are taken; none when no font holds it.
std::optional<Coverage> reference_glyph(FT_Library library, char32_t code, float line_pixels) {
  for (const auto& path : platform::fallback_font_files()) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), 0, &face)) continue;
    const std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> owned(face, FT_Done_Face);
    // Dear ImGui sizes a font by the height from its ascender to its descender.
    const double em = line_pixels * face->units_per_EM / (face->ascender - face->descender);
    if (!FT_Get_Char_Index(face, code) ||
        FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72) ||
        FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING))
      continue;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    Coverage c{static_cast<int>(bitmap.width), static_cast<int>(bitmap.rows), {}};
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        c.ink.push_back(bitmap.buffer[y * bitmap.pitch + x] / 255.0);
    return c;
  }
  return std::nullopt;
}

// Names in Korean, Chinese and Japanese are drawn as their letters: each letter as the window
// shows it has the shape FreeType gives that letter from the system font that holds it, and
// not the shape of the '?' drawn for a letter no font holds.
TEST_F(UiTest, KoreanChineseAndJapaneseNamesAreDrawnAsTheirLetters) {
  ui.viewport().set_scale(2.0f);  // letters large enough to tell their strokes apart
  add_default_font(ui.viewport());
  struct Case {
    const char* script;
    const char* name;
  };
  const Case cases[] = {
      {"Korean", "\uC804\uB958\uCE21\uC815"},                // 전류측정
      {"Chinese", "\u7535\u538B\u6D4B\u91CF"},               // 电压测量
      {"Japanese", "\u6E2C\u5B9A\u30C7\u30FC\u30BF\u3072"},  // 測定データひ
  };
  auto question = ui.root().add<Text>("?");
  std::vector<std::shared_ptr<Text>> names;
  for (const Case& c : cases) names.push_back(ui.root().add<Text>(c.name));
  ui.frame(3);  // the letters noted as drawn, the atlas rebuilt with them, and drawn again
  const gui::Image shot = ui.screenshot();
  ui.save_screenshot("korean_chinese_japanese_names");
  ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
  const auto fallback = shape_of(drawn_glyph(shot, *question, font, {U'?'}, 0));

  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)> owned(library,
                                                                           FT_Done_FreeType);
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    SCOPED_TRACE(cases[n].script);
    const std::vector<char32_t> letters = core::decode_utf8(cases[n].name);
    for (std::size_t i = 0; i < letters.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "letter U+" << std::hex << std::uppercase
                                      << static_cast<unsigned>(letters[i]));
      const auto drawn = shape_of(drawn_glyph(shot, *names[n], font, letters, i));
      EXPECT_LT(correlation(drawn, fallback), 0.5) << "drawn as '?'";
      const auto reference = reference_glyph(library, letters[i], font.FontSize);
      ASSERT_TRUE(reference) << "no fallback font holds the letter";
      EXPECT_GT(correlation(drawn, shape_of(*reference)), 0.7);
    }
  }
}

}  // namespace
}  // namespace trazzo::gui
