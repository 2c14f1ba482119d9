#include "sidebar/sidebar_frame.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include "gui/menu.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

namespace {

// Bar height and padding of the bottom bars: the file area ends this far above the bottom.
inline constexpr float bar_height = 24.0f;
inline constexpr float bar_padding = 2.0f;

std::shared_ptr<gui::Theme> sidebar_theme() {
  auto theme = std::make_shared<gui::Theme>();
  theme->style(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4))
      .style(ImGuiStyleVar_WindowPadding, ImVec2(4, 0))
      .style(ImGuiStyleVar_FramePadding, ImVec2(4, 3))
      .color(ImGuiCol_ChildBg, {0, 0, 0, 0});
  return theme;
}

void clear_tree_selection() {
  if (!selection().selected().empty()) selection().clear(true);
}

}  // namespace

SidebarFrame build_sidebar_frame(gui::Item& body_row) {
  SidebarFrame frame;
  frame.sidebar_window = body_row.add<gui::ChildWindow>("sidebar");
  frame.sidebar_window->size = {200, 0};
  frame.sidebar_window->border = true;
  frame.sidebar_window->no_scrollbar = true;
  frame.sidebar_window->extra_flags = ImGuiWindowFlags_NoScrollWithMouse;
  frame.sidebar_window->theme = sidebar_theme();
  frame.sidebar_window->hooks.render.add([](gui::Item&) { note_overlays(); });

  frame.file_area = frame.sidebar_window->add<gui::ChildWindow>("file_area");
  frame.file_area->size = {0, -(bar_height + 4 - bar_padding)};
  frame.file_area->extra_flags = ImGuiWindowFlags_HorizontalScrollbar;
  frame.file_area->hooks.click.add([](gui::Item& pane, gui::MouseButton button) {
    if (button != gui::MouseButton::left || !pane.state().visible) return;
    const gui::Item* root = &pane;
    while (root->parent()) root = root->parent();
    if (overlay_open(*root)) return;
    auto& sel = selection();
    if (is_empty_space_click(pane, tree_rows(sel), sel.input().mouse_position(), sel.input().dpi()))
      clear_tree_selection();
  });

  auto footer = frame.sidebar_window->add<gui::HorizontalLayout>("footer");
  footer->align = gui::HorizontalLayout::Align::right;
  frame.selection_count_text = footer->add<gui::Text>("0 selected");
  frame.selection_count_text->hover_cursor = ImGuiMouseCursor_Hand;
  frame.expand_button = footer->add<gui::Button>(std::string(icon_arrow_down) + "##expand");
  frame.collapse_button = footer->add<gui::Button>(std::string(icon_arrow_right) + "##collapse");
  frame.footer_menu = frame.sidebar_window->add<gui::Popup>("footer_menu");

  std::weak_ptr<gui::Item> area = frame.file_area;
  std::weak_ptr<gui::Popup> menu = frame.footer_menu;
  frame.selection_count_text->hooks.click.add([menu](gui::Item&, gui::MouseButton button) {
    if (auto m = menu.lock(); m && button == gui::MouseButton::left) show_footer_menu(*m);
  });
  frame.expand_button->hooks.callback.add([area](gui::Item&) {
    if (auto a = area.lock()) expand_all(*a);
  });
  frame.collapse_button->hooks.callback.add([area](gui::Item&) {
    if (auto a = area.lock()) collapse_all(*a);
  });
  for (auto [button, words] : {std::pair{frame.expand_button, "Expand all"}, {frame.collapse_button, "Collapse all"}}) {
    auto tip = frame.sidebar_window->add<gui::Tooltip>(std::string(words) + "##tip");
    tip->target = button;
    tip->add<gui::Text>(words);
  }

  selection().set_file_area(frame.file_area);
  selection().set_footer(frame.selection_count_text);
  return frame;
}

bool handle_escape(const gui::Item& root) {
  if (selection().selected().empty()) return false;
  if (overlay_open(root)) return false;
  if (ImGui::GetCurrentContext() && (ImGui::GetIO().WantTextInput || ImGui::GetActiveID() != 0)) return false;
  selection().clear(true);
  return true;
}

void show_footer_menu(gui::Popup& menu) {
  menu.clear_children();
  auto add = [&](const char* label, auto action) {
    menu.add<gui::MenuItem>(label)->hooks.callback.add([action](gui::Item&) { action(); });
  };
  add("Clear selection", [] { selection().clear(true); });
  if (selection().hidden_count() != 0) add("Deselect hidden", [] { selection().deselect_hidden(); });
  menu.open();
}

void expand_all(gui::Item& file_area) {
  for (const auto& child : file_area.children())
    if (auto* file = dynamic_cast<FileWidget*>(child.get())) file->set_open(true);
}

void collapse_all(gui::Item& file_area) {
  for (const auto& child : file_area.children())
    if (auto* file = dynamic_cast<FileWidget*>(child.get())) file->set_open(false);
}

}  // namespace trazzo::sidebar
