#include "gui/fonts.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_truetype.h>

#include "core/logging.hpp"
#include "core/utf8.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/picture_print.hpp"
#include "gui/ui_queue.hpp"
#include "gui/viewport.hpp"
#include "platform/mapped_file.hpp"
#include "platform/system_fonts.hpp"

namespace trazzo::gui {

namespace embedded {
std::span<const unsigned char> interface_font();
std::span<const unsigned char> pictogram_font();
}  // namespace embedded

namespace {

// Basic Latin, Latin-1, general punctuation, arrows and the replacement character (what a byte
// that is no text shows as); our icon glyphs sit at U+E000 to U+E00A, and U+E00B draws '#'
// (verbatim_hash_code).
const ImWchar text_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF, 0xFFFD, 0xFFFD, 0};
// The three toolbar pictograms of the Material icon font (see fonts.hpp).
const ImWchar pictogram_ranges[] = {pictogram_screenshot_code,
                                    pictogram_screenshot_code,
                                    pictogram_live_code,
                                    pictogram_live_code,
                                    pictogram_sidebar_code,
                                    pictogram_sidebar_code,
                                    0};

// Adds the font in `bytes`, which stay the program's: Dear ImGui copies the bytes of a font it
// is told it does not own at every build of the atlas (some 20 MB for a CJK collection), so it
// is told it owns them, and they are taken back from it before it would free them
// (release_font_bytes).
ImFont* add_font_bytes(ImFontAtlas& atlas, std::span<const unsigned char> bytes, float pixel_size,
                       ImFontConfig config, const ImWchar* ranges) {
  config.FontDataOwnedByAtlas = true;
  return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()), pixel_size, &config, ranges);
}

bool in_text_ranges(char32_t code_point) {
  for (const ImWchar* range = text_ranges; range[0]; range += 2)
    if (code_point >= range[0] && code_point <= range[1]) return true;
  return false;
}

// Letters shown that the atlas lacks (a file named in Chinese): taken from the interface font
// where it has them, else from a font of the system, at the next rebuild of the atlas.
struct ExtraGlyphs {
  std::mutex mutex;
  std::set<ImWchar> wanted;
  std::set<ImWchar> unavailable;  // in no font: drawn as the fallback glyph, asked for no more
  bool grown = false;
  float pixel_size = 0;  // of the atlas built last; 0 until the font is installed
  // The system's fonts that were looked at, each mapped once (none when it did not read) and
  // kept while the atlas may hold glyphs of it: a CJK font is some 20 MB, of which a few names
  // touch only the tables and the outlines of their letters.
  std::map<std::filesystem::path, std::unique_ptr<platform::MappedFile>> faces;
  // The glyph ranges of the atlas built last, which Dear ImGui reads when it builds.
  std::vector<std::vector<ImWchar>> ranges;
};

// The face taken from a font collection (.ttc): its first. The CJK collections hold one face
// per region (Japanese, Korean, Simplified and Traditional Chinese), each with every letter of
// the three scripts; they differ only in the forms of some shared Han characters.
constexpr int collection_face = 0;

ExtraGlyphs& extra_glyphs() {
  static ExtraGlyphs& extra = *new ExtraGlyphs;  // notes may come while the process ends
  return extra;
}

std::span<const unsigned char> system_face(ExtraGlyphs& extra, const std::filesystem::path& path) {
  auto [at, added] = extra.faces.try_emplace(path);
  if (added) {
    try {
      at->second = std::make_unique<platform::MappedFile>(path);
    } catch (const std::exception& error) {
      core::debug_logger().warning("The font {} could not be read: {}", path.string(),
                                   error.what());
      return {};
    }
    const auto bytes = at->second->bytes();
    stbtt_fontinfo info;
    const int offset =
        bytes.empty() ? -1 : stbtt_GetFontOffsetForIndex(bytes.data(), collection_face);
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset)) {
      core::debug_logger().warning("The font {} could not be read", path.string());
      at->second.reset();
    }
  }
  return at->second ? at->second->bytes() : std::span<const unsigned char>();
}

// Merges the glyphs of `face` (its first font) among `wanted` into the atlas; those it lacks
// stay in `wanted`.
void merge_glyphs(ImFontAtlas& atlas, ExtraGlyphs& extra, std::span<const unsigned char> face,
                  float pixel_size, std::vector<ImWchar>& wanted) {
  if (face.empty()) return;
  stbtt_fontinfo info;
  const int offset = stbtt_GetFontOffsetForIndex(face.data(), collection_face);
  if (offset < 0 || !stbtt_InitFont(&info, face.data(), offset)) return;
  std::vector<ImWchar> ranges;
  std::vector<ImWchar> lacking;
  for (const ImWchar code_point : wanted) {
    if (!stbtt_FindGlyphIndex(&info, code_point)) {
      lacking.push_back(code_point);
    } else if (!ranges.empty() && ranges.back() + 1 == code_point) {
      ranges.back() = code_point;
    } else {
      ranges.insert(ranges.end(), {code_point, code_point});
    }
  }
  wanted = std::move(lacking);
  if (ranges.empty()) return;
  ranges.push_back(0);
  extra.ranges.push_back(std::move(ranges));
  ImFontConfig config;
  config.MergeMode = true;
  config.FontNo = collection_face;
  add_font_bytes(atlas, face, pixel_size, config, extra.ranges.back().data());
}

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
  release_font_bytes();
  atlas.Clear();
  const auto face = embedded::interface_font();
  ImFont* font = add_font_bytes(atlas, face, pixel_size, ImFontConfig(), text_ranges);
  ImFontConfig pictograms;
  pictograms.MergeMode = true;
  pictograms.PixelSnapH = true;
  // A Material icon stands on the baseline and is one line high; lowered by a fifth of the
  // line it is centred on the line like the text.
  pictograms.GlyphOffset = ImVec2(0, 0.2f * pixel_size);
  add_font_bytes(atlas, embedded::pictogram_font(), pixel_size, pictograms, pictogram_ranges);
  {
    ExtraGlyphs& extra = extra_glyphs();
    std::lock_guard lock(extra.mutex);
    extra.ranges.clear();
    extra.grown = false;
    extra.pixel_size = pixel_size;
    std::vector<ImWchar> wanted(extra.wanted.begin(), extra.wanted.end());
    merge_glyphs(atlas, extra, face, pixel_size, wanted);
    for (const auto& path : platform::fallback_font_files()) {
      if (wanted.empty()) break;
      merge_glyphs(atlas, extra, system_face(extra, path), pixel_size, wanted);
    }
    for (const ImWchar code_point : wanted) {
      extra.wanted.erase(code_point);
      extra.unavailable.insert(code_point);
    }
  }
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
  gpu_content_changed();
}

}  // namespace

void release_font_bytes() {
  if (!ImGui::GetCurrentContext()) return;
  for (ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) config.FontDataOwnedByAtlas = false;
}

void note_text_glyphs(std::string_view text) {
  // Text within the interface font's own ranges is by far the most common: nothing to do.
  if (std::none_of(text.begin(), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) >= 0xC4; }))
    return;
  ExtraGlyphs& extra = extra_glyphs();
  bool grown = false;
  {
    std::lock_guard lock(extra.mutex);
    for (std::size_t at = 0; at < text.size();) {
      const auto [code_point, length] = core::decode_utf8_at(text, at);
      at += length;
      // Dear ImGui's characters are 16-bit; our icon glyphs sit in the private use area.
      if (code_point > 0xFFFF || (code_point >= 0xE000 && code_point <= 0xF8FF) ||
          in_text_ranges(code_point) || extra.unavailable.count(static_cast<ImWchar>(code_point)))
        continue;
      if (extra.wanted.insert(static_cast<ImWchar>(code_point)).second) grown = true;
    }
    grown = grown && extra.pixel_size > 0;
    extra.grown = extra.grown || grown;
  }
  if (grown) ui::wake();  // the frame that draws them comes after the atlas has them
}

void refresh_font_glyphs() {
  ExtraGlyphs& extra = extra_glyphs();
  float pixel_size = 0;
  {
    std::lock_guard lock(extra.mutex);
    if (!extra.grown) return;
    pixel_size = extra.pixel_size;
  }
  rebuild(pixel_size);
}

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
