#include "gui/menu.hpp"

namespace trazzo::gui {

void MenuBar::draw_content() {
  if (!ImGui::BeginMenuBar()) return;
  ItemState next;
  next.visible = true;
  next.content_pos = ImGui::GetCursorScreenPos();
  draw_children();
  ImGui::EndMenuBar();
  finish_state(next);
}

void Menu::draw_content() {
  const bool was_open = open_;
  open_ = ImGui::BeginMenu(imgui_label().c_str(), enabled());
  ItemState next = read_widget_state();
  if (open_) {
    draw_children();
    ImGui::EndMenu();
  }
  finish_state(next);
  if (open_ && !was_open) emit(hooks.toggled_open, "toggled_open");
  if (!open_ && was_open) emit(hooks.toggled_closed, "toggled_closed");
}

void MenuItem::draw_content() {
  const bool picked =
      ImGui::MenuItem(imgui_label().c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                      check && checked, enabled());
  capture_widget_state();
  if (picked) {
    if (check) checked = !checked;
    emit(hooks.callback, "callback");
  }
}

}  // namespace trazzo::gui
