#pragma once
// The interface font (a sans-serif TrueType face embedded in the program) with our own icon
// glyphs, at the pixel size that the viewport's DPI and scale ask for.

#include <string>
#include <string_view>

namespace trazzo::gui {

class Viewport;

inline constexpr float interface_font_size = 12.0f;  // logical pixels

// A private code point that the interface font draws as '#'. Text shown as typed hands it to
// Dear ImGui for each '#', which would otherwise read "##" as the start of a hidden id.
inline constexpr char32_t verbatim_hash_code = 0xE00B;
inline constexpr const char* verbatim_hash = "\xEE\x80\x8B";  // its UTF-8
// `text` with each '#' as verbatim_hash: Dear ImGui draws it as typed.
std::string verbatim_text(std::string_view text);

// The em size (what CSS calls the font size) of the interface font drawn `pixel_size` high:
// Dear ImGui sizes a font by the height from its ascender to its descender, CSS by its em.
double interface_font_em_size(float pixel_size);

// Notes the letters of `text`, which is about to be shown: those the interface font lacks
// (Chinese, Japanese, Greek...) are taken from it or from a font of the system that has them
// when the atlas is next refreshed. Any thread; cheap for text without such letters.
void note_text_glyphs(std::string_view text);
// Rebuilds the atlas when noted letters are missing from it. UI thread, between frames.
void refresh_font_glyphs();

// The atlas holds the fonts' bytes without owning them: call before the atlas is cleared or
// destroyed, so that it does not free them.
void release_font_bytes();

// Installs the font for the viewport's DPI and scale and rebuilds it when the DPI changes.
// Call on the UI thread after the viewport exists.
void add_default_font(Viewport& viewport);

}  // namespace trazzo::gui
