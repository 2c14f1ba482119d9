// The interface font as the program installs it: our icon glyphs and the toolbar pictograms
// travel with the text glyphs.

#include <cmath>

#include <gtest/gtest.h>
#include <imgui.h>

#include "gui/fonts.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/widgets.hpp"
#include "ui/harness/harness.hpp"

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

}  // namespace
}  // namespace trazzo::gui
