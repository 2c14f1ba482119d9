#include "gui/containers.hpp"

#include <algorithm>
#include <cfloat>
#include <span>
#include <unordered_map>
#include <utility>

#include <imgui_internal.h>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "gui/frame_context.hpp"

namespace trazzo::gui {

namespace {

// The children a layout places: shown, and drawn in the layout's own window.
bool placed(const Item& child) { return child.show() && child.takes_layout_space(); }

std::vector<std::shared_ptr<Item>> placed_children(const Item& item) {
  std::vector<std::shared_ptr<Item>> shown;
  for (const auto& child : item.children())
    if (placed(*child)) shown.push_back(child);
  return shown;
}

// The children's widths (a row) or heights (a column), as drawn in the last frame.
std::vector<float> extents_of(const std::vector<std::shared_ptr<Item>>& items, bool row) {
  std::vector<float> extents;
  for (const auto& item : items)
    extents.push_back(row ? item->state().rect.width() : item->state().rect.height());
  return extents;
}

// A layout places its children from their sizes in the last frame. When a child's size
// changed while it was drawn (a new child's first frame, a changed label) the layout is off
// by that much: the next frame, without waiting for input, places it again. A few frames in
// a row at most, so that children whose size follows their place cannot keep it drawing.
void settle(const std::vector<std::shared_ptr<Item>>& items, bool row,
            const std::vector<float>& placed_extents, int& unsettled) {
  const bool moved = extents_of(items, row) != placed_extents;
  constexpr int max_unsettled = 8;
  if (moved && unsettled < max_unsettled) {
    ++unsettled;
    detail::keep_drawing_to_settle();
  } else if (!moved) {
    unsettled = 0;
  }
}

}  // namespace

void TabBar::draw_content() {
  ImGuiTabBarFlags flags = reorderable ? ImGuiTabBarFlags_Reorderable : 0;
  const std::string label = imgui_label();
  // A tab dragged past a neighbour in the last frame is moved by Dear ImGui in this one. (The
  // bars drawn inside this one may move Dear ImGui's record of it.)
  const ImGuiID id = ImGui::GetID(label.c_str());
  if (const ImGuiTabBar* bar = GImGui->TabBars.GetByKey(id); bar && bar->ReorderRequestTabId)
    dragged_tab_ = bar->ReorderRequestTabId;
  if (!ImGui::BeginTabBar(label.c_str(), flags)) {
    capture_widget_state();
    return;
  }
  drawn_selected_.reset();
  draw_children();
  ImGui::EndTabBar();
  capture_widget_state();
  if (ImGuiTabBar* bar = GImGui->TabBars.GetByKey(id)) follow_order(*bar);

  auto now_selected = drawn_selected_.lock();
  auto before = selected_.lock();
  if (now_selected && now_selected != before) {
    if (now_selected->uid() == user_pick_) {
      emit(hooks.callback, "callback");
      post_item_event(now_selected, "callback:tab", [](Item& tab) {
        for (const auto& fn : tab.hooks.callback.fns()) fn(tab);
      });
    }
    user_pick_ = 0;
  }
  // Also a pick of the tab already on show is done with.
  if (now_selected && now_selected->uid() == code_pick_) code_pick_ = 0;
  selected_ = now_selected;
}

void TabBar::follow_order(ImGuiTabBar& bar) {
  const int frame = ImGui::GetFrameCount();
  std::vector<Tab*> tabs;  // drawn in this frame, in the tree's order
  for (const auto& child : children())
    if (auto* tab = dynamic_cast<Tab*>(child.get()); tab && tab->drawn_frame_ == frame)
      tabs.push_back(tab);
  std::vector<ImGuiID> drawn;  // the same tabs in the order Dear ImGui shows them
  for (const ImGuiTabItem& tab : bar.Tabs)
    if (tab.LastFrameVisible == frame && !(tab.Flags & ImGuiTabItemFlags_Button))
      drawn.push_back(tab.ID);
  if (dragged_tab_ && ImGui::IsMouseDown(ImGuiMouseButton_Left)) return;  // still dragged
  const ImGuiID dragged = std::exchange(dragged_tab_, 0);
  if (std::equal(drawn.begin(), drawn.end(), tabs.begin(), tabs.end(),
                 [](ImGuiID id, const Tab* tab) { return id == tab->imgui_id_; }))
    return;
  std::unordered_map<ImGuiID, std::size_t> tree_rank;
  for (std::size_t i = 0; i < tabs.size(); ++i) tree_rank.emplace(tabs[i]->imgui_id_, i);
  const auto tab_of = [&](auto id) -> std::shared_ptr<Item> {
    const auto it = id == drawn.end() ? tree_rank.end() : tree_rank.find(*id);
    return it == tree_rank.end() ? nullptr : tabs[it->second]->shared_from_this();
  };
  const auto at = std::find(drawn.begin(), drawn.end(), dragged);
  if (auto moved = dragged ? tab_of(at) : nullptr) {
    emit<std::shared_ptr<Item>, std::shared_ptr<Item>>(tab_moved, "tab_moved", std::move(moved),
                                                       tab_of(at + 1));
    return;
  }
  // The tree moved its tabs: Dear ImGui shows them so from the next frame on. Entries that are
  // no tab drawn now (buttons, tabs gone) keep their order after the tabs.
  const auto rank = [&](ImGuiID id) {
    const auto it = tree_rank.find(id);
    return it == tree_rank.end() ? tabs.size() : it->second;
  };
  std::stable_sort(
      bar.Tabs.begin(), bar.Tabs.end(),
      [&](const ImGuiTabItem& a, const ImGuiTabItem& b) { return rank(a.ID) < rank(b.ID); });
}

void TabBar::release_hooks() {
  Item::release_hooks();
  tab_moved.clear();
}

std::shared_ptr<Item> TabBar::shown_next() const {
  if (code_pick_)
    for (const auto& child : children())
      if (child->uid() == code_pick_) return child;
  return selected();
}

void Tab::draw_content() {
  auto* bar = dynamic_cast<TabBar*>(parent());
  if (!bar) return;
  ImGuiTabItemFlags flags = bar->code_pick_ == uid() ? ImGuiTabItemFlags_SetSelected : 0;
  bool keep = true;
  const std::string label = imgui_label_fixed_id();
  imgui_id_ = ImGui::GetID(label.c_str());
  drawn_frame_ = ImGui::GetFrameCount();
  // Dear ImGui shows a tab from the frame after the one it comes in: that frame comes at once.
  if (ImGuiTabBar* imgui_bar = GImGui->CurrentTabBar) {
    const ImGuiTabItem* known = ImGui::TabBarFindTabByID(imgui_bar, imgui_id_);
    if (!known || known->LastFrameVisible + 1 < drawn_frame_) detail::keep_drawing_to_settle();
  }
  const bool open = ImGui::BeginTabItem(label.c_str(), closable ? &keep : nullptr, flags);
  ItemState next = read_widget_state();
  if (next.clicked[0] && !open) bar->user_pick_ = uid();
  if (open && bar->overline_color) {
    const float y = next.rect.min.y + bar->overline_thickness / 2;
    ImGui::GetWindowDrawList()->AddLine({next.rect.min.x, y}, {next.rect.max.x, y},
                                        ImGui::GetColorU32(*bar->overline_color),
                                        bar->overline_thickness);
  }
  if (open) {
    bar->drawn_selected_ = weak_from_this();
    draw_children();
    ImGui::EndTabItem();
  } else {
    skip_children();
  }
  finish_state(next);
  if (!keep) {
    set_show(false);
    emit(hooks.close, "close");
  }
}

void TabButton::draw_content() {
  const bool pressed = ImGui::TabItemButton(
      imgui_label().c_str(),
      trailing ? ImGuiTabItemFlags_Trailing | ImGuiTabItemFlags_NoReorder : ImGuiTabItemFlags_None);
  capture_widget_state();
  if (pressed) emit(hooks.callback, "callback");
}

void Table::draw_content() {
  constexpr int max_columns = 64;  // Dear ImGui's limit
  const int count = std::clamp(static_cast<int>(columns.size()), 1, max_columns);
  ImGuiTableFlags flags = extra_flags;
  if (borders) flags |= ImGuiTableFlags_Borders;
  if (row_background) flags |= ImGuiTableFlags_RowBg;
  if (resizable) flags |= ImGuiTableFlags_Resizable;
  if (scroll_y) flags |= ImGuiTableFlags_ScrollY;
  if (!ImGui::BeginTable(imgui_label().c_str(), count, flags, size)) {
    capture_widget_state();
    return;
  }
  for (const auto& column :
       std::span(columns).first(std::min<std::size_t>(columns.size(), max_columns))) {
    ImGuiTableColumnFlags column_flags = column.stretch     ? ImGuiTableColumnFlags_WidthStretch
                                         : column.width > 0 ? ImGuiTableColumnFlags_WidthFixed
                                                            : ImGuiTableColumnFlags_None;
    ImGui::TableSetupColumn(core::fit_for_display(column.label).c_str(), column_flags,
                            column.width);
  }
  if (header && !columns.empty()) ImGui::TableHeadersRow();
  for (const auto& child : std::vector(children())) {
    if (!dynamic_cast<TableRow*>(child.get())) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
    }
    child->draw();
  }
  ImGui::EndTable();
  capture_widget_state();
}

void TableRow::draw_content() {
  ImGui::TableNextRow();
  ItemState next;
  next.visible = true;
  std::size_t column = 0;
  for (const auto& child : std::vector(children())) {
    ImGui::TableNextColumn();
    if (column < cell_backgrounds.size() && cell_backgrounds[column])
      ImGui::TableSetBgColor(ImGuiTableBgTarget_CellBg,
                             ImGui::GetColorU32(*cell_backgrounds[column]));
    ++column;
    child->draw();
  }
  finish_state(next);
}

void Tooltip::draw_content() {
  auto target_item = target.lock();
  if (!target_item && parent()) {
    const auto& siblings = parent()->children();
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; });
    if (it != siblings.begin() && it != siblings.end()) target_item = *std::prev(it);
  }
  const bool dragging =
      ImGui::GetDragDropPayload() != nullptr || ImGui::IsMouseDragging(ImGuiMouseButton_Left);
  const bool drag_ok = drag_condition == DragCondition::any ||
                       (drag_condition == DragCondition::dragging) == dragging;
  if (!target_item || !target_item->state().hovered || !drag_ok) {
    hovered_since_.reset();
    shown_ = false;
    return;
  }
  const double now = core::ui_now();
  if (!hovered_since_) hovered_since_ = now;
  if (now - *hovered_since_ < delay_s) {
    detail::frame_context().request_frame_within(*hovered_since_ + delay_s - now);
    return;
  }

  if (width > 0) ImGui::SetNextWindowSizeConstraints({width, 0}, {FLT_MAX, FLT_MAX});
  if (above_target) {
    // Its width is last frame's: a tooltip's first frame measures it unseen.
    const ImGuiViewport& window = *ImGui::GetMainViewport();
    const Rect& r = target_item->state().rect;
    const float right = window.WorkPos.x + window.WorkSize.x - state().rect.width();
    const float x = std::max(window.WorkPos.x, std::min(r.min.x, right));
    ImGui::SetNextWindowPos({x, r.min.y - ImGui::GetStyle().ItemSpacing.y}, ImGuiCond_Always,
                            {0, 1});
  }
  ImGui::BeginTooltip();
  detail::keep_drawing_while_window_settles();
  ItemState next;
  next.visible = !ImGui::GetCurrentWindow()->Hidden;  // measured unseen in its first frame
  next.rect.min = ImGui::GetWindowPos();
  next.rect.max = {next.rect.min.x + ImGui::GetWindowWidth(),
                   next.rect.min.y + ImGui::GetWindowHeight()};
  draw_children();
  ImGui::EndTooltip();
  finish_state(next);
  if (!shown_) emit(on_show, "tooltip_show");
  shown_ = true;
}

void HorizontalLayout::draw_content() {
  const auto items = placed_children(*this);
  const std::vector<float> placed_extents = extents_of(items, true);
  const float gap = spacing >= 0 ? spacing : ImGui::GetStyle().ItemSpacing.x;
  const float available = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  float total = 0;
  for (const auto& item : items) total += item->state().rect.width();
  const float n = static_cast<float>(items.size());
  const float spread = n > 1 ? n - 1 : 1;

  float offset = 0;
  float step_gap = gap;
  if (!wrap) {
    const float natural = total + gap * std::max(0.0f, n - 1);
    if (align == Align::right) offset = available - natural;
    if (align == Align::center) offset = (available - natural) / 2;
    if (align == Align::justified && n > 1) step_gap = std::max(0.0f, (available - total) / spread);
    offset = std::max(0.0f, offset);
  }

  ImGui::BeginGroup();
  const float left = ImGui::GetCursorPosX();
  float x = left + offset;
  bool first = true;
  for (const auto& child : std::vector(children())) {
    if (!placed(*child)) {
      child->draw();
      continue;
    }
    const float w = child->state().rect.width();
    if (!first) {
      if (wrap && x + w > left + available)
        x = left;  // a new row
      else
        ImGui::SameLine();
    }
    first = false;
    ImGui::SetCursorPosX(x);
    child->draw();
    x += child->state().rect.width() + step_gap;
  }
  ImGui::EndGroup();
  capture_widget_state();
  settle(items, true, placed_extents, unsettled_frames_);
}

void VerticalLayout::draw_content() {
  const auto items = placed_children(*this);
  const std::vector<float> placed_extents = extents_of(items, false);
  const float gap = spacing >= 0 ? spacing : ImGui::GetStyle().ItemSpacing.y;
  const float available = height > 0 ? height : ImGui::GetContentRegionAvail().y;
  float total = 0;
  for (const auto& item : items) total += item->state().rect.height();
  const float n = static_cast<float>(items.size());
  const float step_gap = justified && n > 1 ? std::max(0.0f, (available - total) / (n - 1)) : gap;

  ImGui::BeginGroup();
  float y = ImGui::GetCursorPosY();
  for (const auto& child : std::vector(children())) {
    if (!placed(*child)) {
      child->draw();
      continue;
    }
    ImGui::SetCursorPosY(y);
    child->draw();
    y += child->state().rect.height() + step_gap;
  }
  ImGui::EndGroup();
  capture_widget_state();
  settle(items, false, placed_extents, unsettled_frames_);
}

}  // namespace trazzo::gui
