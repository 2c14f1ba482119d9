#pragma once
// Windows: top-level windows (primary, ordinary and modal), child windows and popups.

#include <optional>
#include <string>
#include <utility>

#include "gui/item.hpp"

namespace trazzo::gui {

class Window : public Item {
 public:
  using Item::Item;

  // Fills the viewport behind every other window (the main window).
  bool primary = false;
  // Drawn above a dimmer that blocks input to everything behind; newest on top.
  bool modal = false;
  bool closable = false;  // a close button that hides the window and runs hooks.close
  bool no_title_bar = false;
  bool no_resize = false;
  bool no_move = false;
  bool no_collapse = true;
  bool no_scrollbar = false;
  bool no_background = false;
  bool autosize = false;
  // With autosize: the width stays this from the first frame on; only the height follows.
  std::optional<float> fixed_width;
  bool no_focus_on_appearing = false;
  // Drawn above every other window each frame, whichever the user focused last (toasts).
  bool on_top = false;
  ImGuiWindowFlags extra_flags = 0;

  // Applied on the next frame; the last frame's place is in state().rect.
  void set_pos(ImVec2 pos) { requested_pos_ = pos; }
  void set_size(ImVec2 size) { requested_size_ = size; }
  void focus() { focus_requested_ = true; }

  // The name Dear ImGui knows the window by: the visible title, then a fixed identity.
  std::string imgui_name() const;

  // The viewport's order of shown modal windows: 0 while hidden.
  std::uint64_t modal_order = 0;

 protected:
  void draw_content() override;
  ImGuiWindowFlags flags() const;
  // The state of the window being drawn (between Begin and End).
  ItemState window_state(bool drawn) const;

 private:
  std::optional<ImVec2> requested_pos_;
  std::optional<ImVec2> requested_size_;
  bool focus_requested_ = false;
};

class ChildWindow : public Item {
 public:
  using Item::Item;
  ImVec2 size{0, 0};  // 0: fill the available space; negative: leave that much free
  bool border = false;
  bool no_scrollbar = false;
  bool menubar = false;
  // The user drags the right edge to change size.x (a fixed width), never below min_width.
  bool resizable_x = false;
  float min_width = 20;
  ImGuiWindowFlags extra_flags = 0;

 protected:
  void draw_content() override;

 private:
  void drag_right_edge(const Rect& rect);
};

// A Dear ImGui popup (context menus and small pickers): open() shows it at the pointer.
class Popup : public Item {
 public:
  using Item::Item;
  bool takes_layout_space() const override { return false; }
  // Both take effect in the next frame, which they ask for.
  void open();
  void close();
  // Where the popup opens instead of the pointer: `pivot` is the point of the popup's own box
  // that lies at `pos` (0, 1: its bottom left corner), so a menu can open just above an item.
  void place(ImVec2 pos, ImVec2 pivot = {0, 0}) { placement_ = {pos, pivot}; }
  bool is_open() const { return is_open_; }
  ImGuiWindowFlags extra_flags = 0;

 protected:
  void draw_content() override;

 private:
  bool open_requested_ = false;
  bool close_requested_ = false;
  bool is_open_ = false;
  std::optional<std::pair<ImVec2, ImVec2>> placement_;
};

}  // namespace trazzo::gui
