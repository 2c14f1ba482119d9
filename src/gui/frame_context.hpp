#pragma once
// What the items of one frame share: the frame's key presses, the item drag in progress
// and an operating-system drop waiting for its target. Owned by the viewport; UI thread.

#include <algorithm>
#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gui/item.hpp"
#include "gui/picture_print.hpp"

namespace trazzo::gui::detail {

struct FrameContext {
  std::vector<KeyEvent> key_presses;
  Modifiers modifiers;

  // ImGui carries only the source's uid; the payload itself stays here.
  struct ItemDrag {
    std::uint64_t source_uid = 0;
    std::string type;
    std::any payload;
    std::string preview = {};  // the text under the pointer while the drag lasts
  };
  std::optional<ItemDrag> item_drag;

  // Set by a change of the item tree between frames, or while drawing by something still
  // settling (a layout, an appearing window): the next frame comes at once, without input.
  bool keep_drawing = false;
  // Set with keep_drawing by what is still settling while drawing (keep_drawing_to_settle).
  bool settling = false;
  bool drawing = false;  // the viewport is drawing its items now
  // Set while drawing when a frame must come within so many seconds even without input (a
  // delay running): the viewport asks for it once, at that time.
  std::optional<double> frame_within_s;
  void request_frame_within(double seconds) {
    frame_within_s = frame_within_s ? std::min(*frame_within_s, seconds) : seconds;
  }

  // The draw lists of the windows drawn above all others this frame (toasts).
  std::vector<const ImDrawList*> over_lists;
  // The items drawn on layers of their own this frame (Item::own_layer), in draw order, and
  // the draw lists they draw into, by item uid: kept from frame to frame while the item draws.
  std::vector<OwnLayer> own_layers;
  std::unordered_map<std::uint64_t, std::unique_ptr<ImDrawList>> own_layer_lists;
  // The pointer layers drawn this frame (pointer_layer), in draw order, and their lists by key,
  // kept from frame to frame while they draw.
  std::vector<ImDrawList*> pointer_layers;
  std::unordered_map<std::uint64_t, std::unique_ptr<ImDrawList>> pointer_layer_lists;

  std::optional<DropData> os_drop;
  std::weak_ptr<Item> os_drop_target;  // the last (topmost) target under the drop
};

FrameContext& frame_context();

// While drawing, by what still settles (a layout placed from its children's last sizes, a
// window appearing or fitting itself, a tab shown from the next frame on): the next frame comes
// at once, and only finishes this one.
inline void keep_drawing_to_settle() {
  FrameContext& frame = frame_context();
  frame.keep_drawing = frame.settling = true;
}

// Between Begin and End of a window: a window that has just appeared, or sizes itself to its
// content, is drawn whole only after a few frames, and those come without waiting for input.
void keep_drawing_while_window_settles();

// A change of the item tree made between frames: the next frame shows it.
inline void note_tree_change() {
  FrameContext& frame = frame_context();
  if (!frame.drawing) frame.keep_drawing = true;
}

}  // namespace trazzo::gui::detail
