#include "gui/fonts.hpp"

#include <cmath>
#include <span>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_truetype.h>

#include "gui/icon_glyphs.hpp"
#include "gui/viewport.hpp"

namespace trazzo::gui {

namespace embedded {
std::span<const unsigned char> interface_font();
std::span<const unsigned char> pictogram_font();
}  // namespace embedded

namespace {

// Basic Latin, Latin-1, general punctuation and arrows; our icon glyphs sit at U+E000 to U+E00A,
// and U+E00B draws '#' (verbatim_hash_code).
const ImWchar text_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
// The three toolbar pictograms of the Material icon font (see fonts.hpp).
const ImWchar pictogram_ranges[] = {pictogram_screenshot_code,
                                    pictogram_screenshot_code,
                                    pictogram_live_code,
                                    pictogram_live_code,
                                    pictogram_sidebar_code,
                                    pictogram_sidebar_code,
                                    0};

// Where the baseline lies below the top of a line `pixel_size` high.
double baseline(std::span<const unsigned char> face, float pixel_size) {
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0)))
    return 0.8 * pixel_size;
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
  return ascent * static_cast<double>(pixel_size) / (ascent - descent);
}

}  // namespace

std::string verbatim_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '#')
      out += verbatim_hash;
    else
      out += c;
  }
  return out;
}

double interface_font_em_size(float pixel_size) {
  const auto face = embedded::interface_font();
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, face.data(), stbtt_GetFontOffsetForIndex(face.data(), 0)))
    return pixel_size;
  return pixel_size * stbtt_ScaleForPixelHeight(&info, 1.0f) /
         stbtt_ScaleForMappingEmToPixels(&info, 1.0f);
}

namespace {

void build_atlas(float pixel_size) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  ImFontConfig text;
  text.FontDataOwnedByAtlas = false;  // the bytes are the program's own, alive for the whole run
  const auto face = embedded::interface_font();
  ImFont* font =
      atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data()),
                                 static_cast<int>(face.size()), pixel_size, &text, text_ranges);
  ImFontConfig pictograms;
  pictograms.MergeMode = true;
  pictograms.FontDataOwnedByAtlas = false;
  pictograms.PixelSnapH = true;
  // A Material icon stands on the baseline and is one line high; lowered by a fifth of the
  // line it is centred on the line like the text.
  pictograms.GlyphOffset = ImVec2(0, 0.2f * pixel_size);
  const auto pictogram_face = embedded::pictogram_font();
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(pictogram_face.data()),
                             static_cast<int>(pictogram_face.size()), pixel_size, &pictograms,
                             pictogram_ranges);
  const IconSet icons_set =
      rasterise_icons(static_cast<int>(std::lround(pixel_size)), baseline(face, pixel_size));
  std::vector<int> rects;
  for (const IconGlyph& glyph : icons_set.glyphs)
    rects.push_back(atlas.AddCustomRectFontGlyph(
        font, static_cast<ImWchar>(glyph.code_point), glyph.width, glyph.height,
        static_cast<float>(glyph.advance),
        ImVec2(static_cast<float>(glyph.dx), static_cast<float>(glyph.dy))));
  atlas.Build();
  font->AddRemapChar(static_cast<ImWchar>(verbatim_hash_code), '#', true);
  // The icon bitmaps go into their reserved places: white, with the coverage as alpha, so
  // that they take the colour of the text around them.
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(rects[i]);
    const IconGlyph& glyph = icons_set.glyphs[i];
    for (int y = 0; y < glyph.height; ++y)
      for (int x = 0; x < glyph.width; ++x) {
        unsigned char* px =
            pixels + (static_cast<std::size_t>(rect->Y + y) * width + rect->X + x) * 4;
        px[0] = px[1] = px[2] = 255;
        px[3] = glyph.alpha[static_cast<std::size_t>(y) * glyph.width + x];
      }
  }
}

// Rebuilds the atlas; a texture the renderer already made from the old one is replaced.
void rebuild(float pixel_size) {
  const bool uploaded = ImGui::GetIO().Fonts->TexID != ImTextureID{};
  if (uploaded) ImGui_ImplOpenGL3_DestroyFontsTexture();
  build_atlas(pixel_size);
  if (uploaded) ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace

void add_default_font(Viewport& viewport) {
  rebuild(interface_font_size * viewport.dpi() * viewport.scale());
  auto previous = viewport.hooks.dpi_changed;
  viewport.hooks.dpi_changed = [&viewport, previous](float dpi) {
    if (previous) previous(dpi);
    rebuild(interface_font_size * dpi * viewport.scale());
    viewport.request_frames(1);
  };
}

}  // namespace trazzo::gui
