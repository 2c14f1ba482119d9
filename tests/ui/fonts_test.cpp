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

}  // namespace
}  // namespace trazzo::gui
