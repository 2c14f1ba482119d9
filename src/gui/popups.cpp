#include "gui/popups.hpp"

namespace trazzo::gui {

void PopupRegistry::register_popup(const std::shared_ptr<Item>& popup) { popups_.push_back(popup); }

void PopupRegistry::close_all_popups() {
  const auto popups = std::move(popups_);
  popups_.clear();
  for (const auto& weak : popups)
    if (auto popup = weak.lock(); popup && popup->parent()) popup->remove();
}

PopupRegistry& popup_registry() {
  static PopupRegistry registry;
  return registry;
}

}  // namespace trazzo::gui
