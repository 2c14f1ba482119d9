#pragma once
// A frame whose picture would come out as the one on screen need not be drawn again: on a
// software renderer a whole window's redraw costs tens of milliseconds of CPU, and frames that
// show the same picture (a progress window waiting, a plot at rest) are most frames.

#include <cstdint>
#include <optional>
#include <span>

#include <imgui.h>

namespace trazzo::gui {

// What the pixels of a frame drawn from `draw_data` over `clear` at `framebuffer` pixels
// depend on: equal prints draw equal pictures. `content` counts the changes of the GPU objects
// the draw lists sample (see gpu_content_changed). None when a draw list calls back into
// drawing code, whose picture depends on more than the lists.
std::optional<std::uint64_t> picture_print(const ImDrawData& draw_data, const ImVec4& clear,
                                           ImVec2 framebuffer, std::uint64_t content);

// The draw-list callback of a step that only reads the pixels drawn before it (a copy of
// them for later use), running the std::function<void()> its UserCallbackData points to. It
// adds nothing to the picture: a print passes over it and over the render state reset that may
// follow it, so the frame after it, drawing the same without it, matches.
void read_pixels_call(const ImDrawList* list, const ImDrawCmd* cmd);
// Whether a frame of `draw_data` holds such a step: it is rendered for it to run, even when
// its print matches the picture shown.
bool reads_pixels(const ImDrawData& draw_data);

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

// Any thread: the pixels of a texture that a frame may show changed (an upload, a bake's batch
// drawn into it), so the next frame is drawn.
void gpu_content_changed();
std::uint64_t gpu_content_version();

}  // namespace trazzo::gui
