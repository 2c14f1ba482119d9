#include "app/fonts.hpp"

#include <span>

#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include "gui/viewport.hpp"

namespace trazzo::app {

namespace embedded {
std::span<const unsigned char> interface_font();
std::span<const unsigned char> icon_font();
}  // namespace embedded

namespace {

// Basic Latin, Latin-1, general punctuation, arrows and the icon font's private-use glyphs.
const ImWchar text_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0};
const ImWchar icon_ranges[] = {0xE000, 0xF8FF, 0};

void build_atlas(float pixel_size) {
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  atlas.Clear();
  ImFontConfig text;
  text.FontDataOwnedByAtlas = false;  // the bytes are the program's own, alive for the whole run
  const auto face = embedded::interface_font();
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(face.data()), static_cast<int>(face.size()), pixel_size,
                             &text, text_ranges);
  ImFontConfig icons;
  icons.FontDataOwnedByAtlas = false;
  icons.MergeMode = true;
  icons.GlyphOffset = ImVec2(0, pixel_size * 0.2f);
  const auto icon_face = embedded::icon_font();
  atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(icon_face.data()), static_cast<int>(icon_face.size()),
                             pixel_size, &icons, icon_ranges);
  atlas.Build();
}

// Rebuilds the atlas; a texture the renderer already made from the old one is replaced.
void rebuild(float pixel_size) {
  const bool uploaded = ImGui::GetIO().Fonts->TexID != ImTextureID{};
  if (uploaded) ImGui_ImplOpenGL3_DestroyFontsTexture();
  build_atlas(pixel_size);
  if (uploaded) ImGui_ImplOpenGL3_CreateFontsTexture();
}

}  // namespace

void add_default_font(gui::Viewport& viewport) {
  rebuild(interface_font_size * viewport.dpi() * viewport.scale());
  auto previous = viewport.hooks.dpi_changed;
  viewport.hooks.dpi_changed = [&viewport, previous](float dpi) {
    if (previous) previous(dpi);
    rebuild(interface_font_size * dpi * viewport.scale());
    viewport.request_frames(1);
  };
}

}  // namespace trazzo::app
