#pragma once
// A frame whose picture would come out as the one on screen need not be drawn again: on a
// software renderer a whole window's redraw costs tens of milliseconds of CPU, and frames that
// show the same picture (a progress window waiting, a plot at rest) are most frames.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <imgui.h>

namespace trazzo::gui {

// What the pixels of a frame drawn from `draw_data` over `clear` at `framebuffer` pixels
// depend on: equal prints draw equal pictures. `content` counts the changes of the GPU objects
// the draw lists sample (see gpu_content_changed). None when a draw list calls back into
// drawing code whose picture depends on more than the lists (a callback without a print).
std::optional<std::uint64_t> picture_print(const ImDrawData& draw_data, const ImVec4& clear,
                                           ImVec2 framebuffer, std::uint64_t content);

// A draw-list callback that draws only from what its command holds (its data and clip) and the
// GPU objects whose changes count in `content`: `print` gives its picture's print from the
// command, so that frames drawing it have prints too, and a frame drawn over a kept picture
// clips it as it clips the other commands (ClippedDrawData). UI thread.
void print_calls_with(ImDrawCallback callback, std::uint64_t (*print)(const ImDrawCmd&));

// The draw-list callback of a step that only reads the pixels drawn before it (a copy of
// them for later use), running the std::function<void()> its UserCallbackData points to. It
// adds nothing to the picture: a print passes over it and over the render state reset that may
// follow it, so the frame after it, drawing the same without it, matches.
void read_pixels_call(const ImDrawList* list, const ImDrawCmd* cmd);
// Whether a frame of `draw_data` holds such a step: it is rendered for it to run, even when
// its print matches the picture shown.
bool reads_pixels(const ImDrawData& draw_data);
// `draw_data` up to and with its last such step: rendered, it runs every read on the pixels the
// whole draw data has drawn by then, and draws nothing of what comes after the last (a plot's
// lines over the backdrop it reads). Empty without one. The lists are put back on destruction.
class DrawDataUntilRead {
 public:
  explicit DrawDataUntilRead(const ImDrawData& draw_data);
  ~DrawDataUntilRead();
  DrawDataUntilRead(const DrawDataUntilRead&) = delete;
  DrawDataUntilRead& operator=(const DrawDataUntilRead&) = delete;
  ImDrawData& data() { return data_; }

 private:
  ImDrawList* cut_ = nullptr;  // the list of the last read, its commands after it left out
  int commands_ = 0;           // its own count of commands
  ImDrawData data_;
};

// A frame's draw lists in two layers: the windows kept above all others (toasts) when their
// lists close the frame, and everything under them. A frame whose under layer draws the
// picture kept from before renders only the layer over it.
struct DrawLayers {
  ImDrawData under;
  ImDrawData over;  // empty unless the last lists are all in `over_lists`
};
// The layers point into `draw_data`'s list array: they live as long as the frame's draw data.
DrawLayers split_draw_layers(const ImDrawData& draw_data,
                             std::span<const ImDrawList* const> over_lists);
// The print of a frame drawn as `under` and then `over`.
std::uint64_t layered_print(std::uint64_t under, std::uint64_t over);

// The draw list of an item drawn on a layer of its own (Item::own_layer), drawn right after the
// list of the window it stands in.
struct OwnLayer {
  std::uint64_t key = 0;  // the item's uid
  const ImDrawList* window_list = nullptr;
  ImDrawList* list = nullptr;
};
// The frame's draw lists with each own layer that drew something put after its window's list
// (left out when that window drew nothing). They point into `draw_data` and `layers`.
std::vector<ImDrawList*> lists_with_own_layers(const ImDrawData& draw_data,
                                               std::span<const OwnLayer> layers);
// `lists` with the pointer layers (gui::pointer_layer) that drew something put before the lists
// that close them and are in `over_lists`, and added to `over_lists`: drawn over everything but
// the toasts, in the layer over the kept picture.
void add_pointer_layers(std::vector<ImDrawList*>& lists, std::vector<const ImDrawList*>& over_lists,
                        std::span<ImDrawList* const> pointer_layers);
// `draw_data` drawing `lists` instead of its own.
ImDrawData drawing_lists(const ImDrawData& draw_data, std::span<ImDrawList* const> lists);

// Framebuffer pixels, x and y from the top left corner, the far edges excluded.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRect&) const = default;
};
PixelRect united(const PixelRect& a, const PixelRect& b);

// The print and the pixels of one own layer of the layer under the top one.
struct LayerPatch {
  std::uint64_t key = 0;
  std::uint64_t print = 0;
  PixelRect rect;  // every pixel its triangles may touch
  bool operator==(const LayerPatch&) const = default;
};
// The under layer's print told apart: `rest` for everything but its own layers, which come
// one by one in `patches`. A frame whose rest draws the picture kept from before renders only
// the rects of the patches that changed. Where the draw data is not drawn pixel for pixel in
// framebuffer units (a display scale), the own layers count in `rest` and there are no patches.
struct UnderPrint {
  std::uint64_t rest = 0;
  std::vector<LayerPatch> patches;
  std::uint64_t whole() const;  // of the under layer as a whole
};
std::optional<UnderPrint> under_print(const ImDrawData& under, std::span<const OwnLayer> layers,
                                      const ImVec4& clear, ImVec2 framebuffer,
                                      std::uint64_t content);

// `draw_data` cut to `rect`: every command clipped to it, exactly on the pixels the renderer
// would scissor, and the lists that draw nothing there left out. Drawn over a clear of `rect`
// it paints there the pixels the whole draw data paints. The clips are put back on destruction.
class ClippedDrawData {
 public:
  ClippedDrawData(const ImDrawData& draw_data, const PixelRect& rect);
  ~ClippedDrawData();
  ClippedDrawData(const ClippedDrawData&) = delete;
  ClippedDrawData& operator=(const ClippedDrawData&) = delete;
  ImDrawData& data() { return data_; }

 private:
  std::vector<ImDrawList*> lists_;
  std::vector<std::pair<ImDrawCmd*, ImVec4>> clips_;  // the commands' own clips
  ImDrawData data_;
};

// `draw_data` without the opaque fill of one colour over the whole framebuffer that it may start
// with (the background of a window under all others): drawn over a clear to that colour, it
// paints the pixels the whole draw data paints, and a software renderer, which blends every
// triangle, shades a window's worth of pixels less. The first command is put back on destruction.
class WithoutLeadingFill {
 public:
  // `white_texture` and `white_uv`: where a triangle samples plain white (the font atlas').
  WithoutLeadingFill(ImDrawData& draw_data, ImVec2 framebuffer, ImTextureID white_texture,
                     ImVec2 white_uv);
  ~WithoutLeadingFill();
  WithoutLeadingFill(const WithoutLeadingFill&) = delete;
  WithoutLeadingFill& operator=(const WithoutLeadingFill&) = delete;
  // The fill's colour, where one was left out.
  const std::optional<ImVec4>& colour() const { return colour_; }

 private:
  ImDrawCmd* first_ = nullptr;
  std::optional<ImVec4> colour_;
};

// Any thread: the pixels of a texture that a frame may show changed (an upload, a bake's batch
// drawn into it), so the next frame is drawn.
void gpu_content_changed();
std::uint64_t gpu_content_version();

}  // namespace trazzo::gui
