#pragma once
// Short-lived popups (context menus, small pickers, dialogs): whoever opens one first closes
// the others, so at most one is open. UI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "gui/item.hpp"

namespace trazzo::gui {

class PopupRegistry {
 public:
  void register_popup(const std::shared_ptr<Item>& popup);
  // Removes every registered popup that still exists.
  void close_all_popups();
  // Where popups and dialogs are attached (the viewport's root).
  void set_host(Item& host) { host_ = host.weak_from_this(); }
  std::shared_ptr<Item> host() const { return host_.lock(); }
  // The bordered theme that popups and dialogs carry (none: the viewport's).
  std::shared_ptr<Theme> border_theme;
  // The viewport's size in logical pixels, for placing dialogs.
  std::function<ImVec2()> viewport_size = [] { return ImVec2(1280, 800); };

 private:
  std::vector<std::weak_ptr<Item>> popups_;
  std::weak_ptr<Item> host_;
};

PopupRegistry& popup_registry();

}  // namespace trazzo::gui
