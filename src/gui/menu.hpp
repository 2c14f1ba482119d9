#pragma once
// Menu bars (of a window), menus and menu items.

#include <string>

#include "gui/item.hpp"

namespace trazzo::gui {

// A window or child window with a MenuBar child gets a menu bar.
class MenuBar : public Item {
 public:
  using Item::Item;

 protected:
  void draw_content() override;
};

class Menu : public Item {
 public:
  using Item::Item;
  bool is_open() const { return open_; }

 protected:
  void draw_content() override;

 private:
  bool open_ = false;
};

// Picking the item runs hooks.callback; a check item flips `checked` first.
class MenuItem : public Item {
 public:
  explicit MenuItem(std::string label = {}, std::string shortcut = {})
      : Item(std::move(label)), shortcut(std::move(shortcut)) {}
  std::string shortcut;  // shown only: the shortcut itself is bound elsewhere
  bool check = false;
  bool checked = false;

 protected:
  void draw_content() override;
};

}  // namespace trazzo::gui
