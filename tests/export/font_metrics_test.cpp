#include "export/font_metrics.hpp"

#include <cfloat>
#include <memory>

#include <gtest/gtest.h>
#include <imgui.h>
#include <stb/stb_truetype.h>

#include "export/svg_writer.hpp"
#include "gui/fonts.hpp"

namespace trazzo::exporting {
namespace {

TEST(FontMetrics, PixelSizeFollowsTheGlobalScaleHalvesToEven) {
  const struct {
    double scale;
    int size;
  } cases[] = {{1.0, 12}, {1.02, 12}, {1.125, 14}, {1.25, 15}, {1.375, 16}, {0.875, 10}};
  for (const auto& c : cases) EXPECT_EQ(font_pixel_size(c.scale), c.size) << c.scale;
}

TEST(FontMetrics, MeasuresLinesAndTextsWithFallback) {
  const FontMetrics font(12, 14.0, 11.0, {{U'a', 5.0}, {U'b', 6.0}, {U'c', 7.0}, {U'd', 8.0}});
  EXPECT_EQ(font.fallback(), 6.0);  // no "?": half the size
  EXPECT_EQ(font.width(""), 0.0);
  EXPECT_EQ(font.width("a\nb"), 17.0);  // a line feed advances like any character
  EXPECT_EQ(font.size_of(""), (plot::Size{0.0, 14.0}));
  EXPECT_EQ(font.size_of("ab\n"), (plot::Size{11.0, 28.0}));
  EXPECT_EQ(font.size_of("a\nbcd"), (plot::Size{21.0, 28.0}));
}

// The export measures with the advances of the GUI's own glyph set, so a label takes exactly
// the room Dear ImGui gives it on screen.
TEST(FontMetrics, CapturedAdvancesMeasureAsTheGuiDoes) {
  ImGuiContext* context = ImGui::CreateContext();
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImFontConfig config;
  config.FontDataOwnedByAtlas = false;
  const auto bytes = interface_font_bytes();
  ASSERT_FALSE(bytes.empty());
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), 15.0f, &config);
  atlas.Build();
  const FontMetrics metrics = capture_font_metrics(*font, 15.0f);
  for (const std::string text : {"Voltage (kV)", "12:58:58.888", "-1.5e+06", "Ärger ß"}) {
    const double gui =
        font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
    EXPECT_NEAR(metrics.width(text), gui, 1e-3) << text;
  }
  EXPECT_EQ(metrics.size(), 15);
  EXPECT_EQ(metrics.line_height(), 15.0);
  EXPECT_NEAR(metrics.ascent(), font->Ascent, 1e-6);

  // A document declares the em size: at it, a glyph's advance in font units (per em) is the
  // advance the GUI draws the glyph with.
  const double em = gui::interface_font_em_size(15.0f);
  stbtt_fontinfo info;
  ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), 0));
  const float per_unit = stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
  for (const char c : std::string("HMil0")) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
    EXPECT_NEAR(advance * per_unit * em, metrics.advance(static_cast<char32_t>(c)), 0.5) << c;
  }
  EXPECT_LT(em, 15.0 * 0.8)
      << "Dear ImGui's 15 px is the ascender-to-descender height, more than an em";
  ImGui::DestroyContext(context);
}

}  // namespace
}  // namespace trazzo::exporting
