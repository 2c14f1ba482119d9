#include "gui/window.hpp"

#include <algorithm>
#include <cfloat>

#include <imgui_internal.h>

#include "gui/frame_context.hpp"
#include "gui/menu.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::gui {

void detail::keep_drawing_while_window_settles() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->Appearing || window->AutoFitFramesX > 0 || window->AutoFitFramesY > 0 ||
      window->HiddenFramesCanSkipItems > 0 || window->HiddenFramesCannotSkipItems > 0)
    keep_drawing_to_settle();
}

namespace {

bool has_menu_bar(const Item& item) {
  return std::any_of(item.children().begin(), item.children().end(), [](const auto& child) {
    return dynamic_cast<const MenuBar*>(child.get()) && child->show();
  });
}

}  // namespace

std::string Window::imgui_name() const {
  return shown_label() + "###window" + std::to_string(uid());
}

ImGuiWindowFlags Window::flags() const {
  ImGuiWindowFlags flags = extra_flags | ImGuiWindowFlags_NoSavedSettings;
  if (primary)
    flags |= ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
             ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (no_title_bar) flags |= ImGuiWindowFlags_NoTitleBar;
  if (no_resize) flags |= ImGuiWindowFlags_NoResize;
  if (no_move) flags |= ImGuiWindowFlags_NoMove;
  if (no_collapse || modal) flags |= ImGuiWindowFlags_NoCollapse;
  if (no_scrollbar) flags |= ImGuiWindowFlags_NoScrollbar;
  if (no_background) flags |= ImGuiWindowFlags_NoBackground;
  if (autosize) flags |= ImGuiWindowFlags_AlwaysAutoResize;
  if (no_focus_on_appearing) flags |= ImGuiWindowFlags_NoFocusOnAppearing;
  if (has_menu_bar(*this)) flags |= ImGuiWindowFlags_MenuBar;
  return flags;
}

ItemState Window::window_state(bool drawn) const {
  ItemState next;
  next.visible = drawn;
  next.rect.min = ImGui::GetWindowPos();
  next.rect.max = {next.rect.min.x + ImGui::GetWindowWidth(),
                   next.rect.min.y + ImGui::GetWindowHeight()};
  next.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  next.focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
  for (int b = 0; b < mouse_button_count; ++b)
    next.clicked[b] = next.hovered && ImGui::IsMouseClicked(b);
  return next;
}

void Window::draw_content() {
  const ImGuiIO& io = ImGui::GetIO();
  if (primary) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(io.DisplaySize);
  } else {
    if (requested_pos_)
      ImGui::SetNextWindowPos(*requested_pos_);
    else if (modal)
      ImGui::SetNextWindowPos({io.DisplaySize.x / 2, io.DisplaySize.y / 2}, ImGuiCond_Appearing,
                              {0.5f, 0.5f});
    if (requested_size_) ImGui::SetNextWindowSize(*requested_size_);
    if (fixed_width)
      ImGui::SetNextWindowSizeConstraints({*fixed_width, 0}, {*fixed_width, FLT_MAX});
  }
  requested_pos_.reset();
  requested_size_.reset();
  if (focus_requested_) ImGui::SetNextWindowFocus();
  focus_requested_ = false;

  bool open = true;
  const bool expanded = ImGui::Begin(imgui_name().c_str(), closable ? &open : nullptr, flags());
  if (on_top) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    detail::frame_context().over_lists.push_back(ImGui::GetWindowDrawList());
  }
  detail::keep_drawing_while_window_settles();
  ItemState next = window_state(expanded);
  next.content_pos = ImGui::GetCursorScreenPos();
  next.content_avail = ImGui::GetContentRegionAvail();
  if (expanded)
    draw_children();
  else
    skip_children();
  handle_drop_target(true);
  ImGui::End();
  finish_state(next);
  if (!open) {
    set_show(false);
    emit(hooks.close, "close");
  }
}

void ChildWindow::draw_content() {
  ImGuiWindowFlags flags = extra_flags;
  if (no_scrollbar) flags |= ImGuiWindowFlags_NoScrollbar;
  if (menubar || has_menu_bar(*this)) flags |= ImGuiWindowFlags_MenuBar;
  ImGui::BeginChild("child", size, border, flags);
  const ImVec2 content_pos = ImGui::GetCursorScreenPos();
  const ImVec2 content_avail = ImGui::GetContentRegionAvail();
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
  draw_children();
  ImGui::EndChild();
  // The child's own hover counts, not only that of the item it leaves in its parent.
  ItemState next = read_widget_state();
  next.hovered = hovered;
  next.content_pos = content_pos;
  next.content_avail = content_avail;
  finish_state(next);
  if (resizable_x && size.x > 0) drag_right_edge(next.rect);
}

// Dear ImGui 1.86 cannot resize a child window: a grip along the right edge that takes no
// room in the layout does it.
void ChildWindow::drag_right_edge(const Rect& rect) {
  constexpr float half_grip = 3;
  const ImRect grip(rect.max.x - half_grip, rect.min.y, rect.max.x + half_grip, rect.max.y);
  const ImGuiID id = ImGui::GetID("##resize_x");
  if (!ImGui::ItemAdd(grip, id)) return;
  bool hovered = false, held = false;
  ImGui::ButtonBehavior(grip, id, &hovered, &held,
                        ImGuiButtonFlags_FlattenChildren);  // over either child
  if (hovered || held) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (held) size.x = std::max(min_width, size.x + motion_while_held(MouseButton::left).x);
}

void Popup::open() {
  open_requested_ = true;
  ui::wake();
}

void Popup::close() {
  close_requested_ = true;
  ui::wake();
}

void Popup::draw_content() {
  if (open_requested_) ImGui::OpenPopup("popup");
  open_requested_ = false;
  // Every frame: the pivot places the popup by its size, known once it has been measured.
  if (placement_) ImGui::SetNextWindowPos(placement_->first, ImGuiCond_Always, placement_->second);
  const bool was_open = is_open_;
  is_open_ = ImGui::BeginPopup("popup", extra_flags);
  if (is_open_) {
    detail::keep_drawing_while_window_settles();
    ItemState next;
    next.visible = !ImGui::GetCurrentWindow()->Hidden;
    next.rect.min = ImGui::GetWindowPos();
    next.rect.max = {next.rect.min.x + ImGui::GetWindowWidth(),
                     next.rect.min.y + ImGui::GetWindowHeight()};
    next.hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    next.content_pos = ImGui::GetCursorScreenPos();
    next.content_avail = ImGui::GetContentRegionAvail();
    draw_children();
    if (close_requested_) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    finish_state(next);
  }
  close_requested_ = false;
  if (was_open && !is_open_) emit(hooks.close, "close");
}

}  // namespace trazzo::gui
