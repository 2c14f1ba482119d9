#pragma once
// What the items of one frame share: the frame's key presses, the item drag in progress
// and an operating-system drop waiting for its target. Owned by the viewport; UI thread.

#include <any>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/item.hpp"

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

  // Set while drawing when the next frame must come even without input (a delay running),
  // and by a change of the item tree between frames, so that it shows without input.
  bool keep_drawing = false;
  bool drawing = false;  // the viewport is drawing its items now

  std::optional<DropData> os_drop;
  std::weak_ptr<Item> os_drop_target;  // the last (topmost) target under the drop
};

FrameContext& frame_context();

// Between Begin and End of a window: a window that has just appeared, or sizes itself to its
// content, is drawn whole only after a few frames, and those come without waiting for input.
void keep_drawing_while_window_settles();

// A change of the item tree made between frames: the next frame shows it.
inline void note_tree_change() {
  FrameContext& frame = frame_context();
  if (!frame.drawing) frame.keep_drawing = true;
}

}  // namespace trazzo::gui::detail
