#include "gui/item.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>

#include <imgui_internal.h>

#include "gui/fonts.hpp"
#include "gui/frame_context.hpp"
#include "gui/label.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::gui {

namespace {

std::uint64_t next_uid() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

namespace detail {

FrameContext& frame_context() {
  static FrameContext context;
  return context;
}

// While an item of its own layer draws: its window's Dear ImGui widgets draw into the item's
// list, which starts in the state the window's list is in (texture, clip, flags).
class OwnLayerScope {
 public:
  explicit OwnLayerScope(std::uint64_t key) {
    window_ = ImGui::GetCurrentWindow();
    FrameContext& frame = frame_context();
    const auto drawn = [key](const OwnLayer& layer) { return layer.key == key; };
    if (!window_ || std::any_of(frame.own_layers.begin(), frame.own_layers.end(), drawn)) {
      window_ = nullptr;  // drawn in its window's list
      return;
    }
    window_list_ = window_->DrawList;
    auto& list = frame.own_layer_lists[key];
    if (!list) list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
    list->_ResetForNewFrame();
    list->Flags = window_list_->Flags;
    list->PushTextureID(window_list_->_CmdHeader.TextureId);
    const ImVec4 clip = window_list_->_CmdHeader.ClipRect;
    list->PushClipRect({clip.x, clip.y}, {clip.z, clip.w});
    frame.own_layers.push_back({key, window_list_, list.get()});
    // In a window drawn above all others, the layer is drawn above them too.
    if (std::find(frame.over_lists.begin(), frame.over_lists.end(), window_list_) !=
        frame.over_lists.end())
      frame.over_lists.push_back(list.get());
    window_->DrawList = list.get();
  }
  ~OwnLayerScope() {
    if (!window_) return;
    window_->DrawList->_PopUnusedDrawCmd();
    window_->DrawList = window_list_;
  }
  OwnLayerScope(const OwnLayerScope&) = delete;
  OwnLayerScope& operator=(const OwnLayerScope&) = delete;

 private:
  ImGuiWindow* window_ = nullptr;
  ImDrawList* window_list_ = nullptr;
};

}  // namespace detail

ImDrawList& pointer_layer(std::uint64_t key) {
  detail::FrameContext& frame = detail::frame_context();
  auto& list = frame.pointer_layer_lists[key];
  if (!list) list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
  if (std::find(frame.pointer_layers.begin(), frame.pointer_layers.end(), list.get()) !=
      frame.pointer_layers.end())
    return *list;
  const ImDrawList& window_list = *ImGui::GetWindowDrawList();
  list->_ResetForNewFrame();
  list->Flags = window_list.Flags;
  list->PushTextureID(window_list._CmdHeader.TextureId);
  const ImVec4 clip = window_list._CmdHeader.ClipRect;
  list->PushClipRect({clip.x, clip.y}, {clip.z, clip.w});
  frame.pointer_layers.push_back(list.get());
  return *list;
}

Modifiers current_modifiers() { return detail::frame_context().modifiers; }

ImVec2 motion_while_held(MouseButton button) {
  const int b = static_cast<int>(button);
  if (!ImGui::IsMouseDown(b) || ImGui::IsMouseClicked(b)) return {0, 0};
  return ImGui::GetIO().MouseDelta;
}

bool widget_holds_input() {
  return ImGui::GetCurrentContext() && (ImGui::GetIO().WantTextInput || ImGui::GetActiveID() != 0);
}

void post_item_event(std::weak_ptr<Item> item, std::string name, std::function<void(Item&)> run) {
  ui::post(
      [item = std::move(item), run = std::move(run)] {
        // The lock keeps the item alive while its hook runs, even if the hook deletes it.
        if (auto alive = item.lock()) run(*alive);
      },
      std::move(name));
}

Item::Item(std::string label)
    : uid_(next_uid()), label_(std::move(label)), visible_size_(visible_part(label_).size()) {
  note_text_glyphs(label_);
  TRAZZO_ASSERT_UI_THREAD();
}

Item::~Item() {
  for (auto& child : children_) child->parent_ = nullptr;
}

void Item::release_hooks() {
  hooks = {};
  drag_source.reset();
  accepted_drop_types.clear();
}

void Item::attach(std::shared_ptr<Item> child) {
  TRAZZO_ASSERT_UI_THREAD();
  if (!child || child.get() == this) throw std::invalid_argument("an item cannot be its own child");
  for (Item* p = parent_; p; p = p->parent_)
    if (p == child.get()) throw std::invalid_argument("an item cannot be attached below itself");
  child->detach_from_parent();
  child->parent_ = this;
  children_.push_back(std::move(child));
  ++children_revision_;
  detail::note_tree_change();
}

void Item::attach_before(std::shared_ptr<Item> child, const Item& sibling) {
  TRAZZO_ASSERT_UI_THREAD();
  if (sibling.parent_ != this)
    throw std::invalid_argument("the sibling is not a child of this item");
  attach(std::move(child));
  auto moved = std::move(children_.back());
  children_.pop_back();
  auto at = std::find_if(children_.begin(), children_.end(),
                         [&](auto& c) { return c.get() == &sibling; });
  children_.insert(at, std::move(moved));
}

void Item::move_to(std::size_t index) {
  TRAZZO_ASSERT_UI_THREAD();
  if (!parent_) return;
  auto& siblings = parent_->children_;
  auto it =
      std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; });
  auto self = std::move(*it);
  siblings.erase(it);
  siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(std::min(index, siblings.size())),
                  std::move(self));
  note_content_change();
}

void Item::reparent(Item& new_parent) { new_parent.attach(shared_from_this()); }

void Item::remove() {
  TRAZZO_ASSERT_UI_THREAD();
  if (parent_) detail::note_tree_change();
  detach_from_parent();
}

void Item::clear_children() {
  TRAZZO_ASSERT_UI_THREAD();
  if (!children_.empty()) detail::note_tree_change();
  ++children_revision_;
  auto released = std::move(children_);
  children_.clear();
  for (auto& child : released) child->parent_ = nullptr;
}

void Item::detach_from_parent() {
  if (!parent_) return;
  note_content_change();
  auto& siblings = parent_->children_;
  auto it =
      std::find_if(siblings.begin(), siblings.end(), [&](auto& c) { return c.get() == this; });
  parent_ = nullptr;
  if (it != siblings.end()) {
    auto keep = std::move(*it);  // released only after the sibling list is consistent
    siblings.erase(it);
  }
}

std::shared_ptr<Item> Item::find(std::string_view label) {
  TRAZZO_ASSERT_UI_THREAD();
  for (auto& child : children_) {
    if (child->label_ == label || child->display_label() == label) return child;
    if (auto found = child->find(label)) return found;
  }
  return nullptr;
}

std::string_view Item::display_label() const {
  const std::string_view text = label_;
  return whole_label ? text : text.substr(0, visible_size_);
}

void Item::set_label(std::string label) {
  TRAZZO_ASSERT_UI_THREAD();
  note_text_glyphs(label);
  label_ = std::move(label);
  visible_size_ = visible_part(label_).size();
  label_changed();
}

void Item::set_show(bool show) {
  TRAZZO_ASSERT_UI_THREAD();
  if (show_ != show) {
    detail::note_tree_change();
    note_content_change();
  }
  show_ = show;
}

void Item::set_enabled(bool enabled) {
  TRAZZO_ASSERT_UI_THREAD();
  if (enabled_ != enabled) note_content_change();
  enabled_ = enabled;
}

std::string Item::shown_label() const { return core::fit_for_display(display_label()); }

std::string Item::imgui_label() const {
  // The uid keeps two items with the same text apart; a "##" already in the label keeps
  // hiding what follows it.
  if (whole_label) return imgui_label_fixed_id();
  const auto hidden = label_.find("##");
  std::string out = shown_label();
  if (hidden == std::string::npos) return out + "##" + std::to_string(uid_);
  return out.append(label_, hidden).append("_").append(std::to_string(uid_));
}

std::string Item::imgui_label_fixed_id() const {
  return verbatim_text(core::fit_for_display(label_)) + "###" + std::to_string(uid_);
}

void Item::draw() {
  TRAZZO_ASSERT_UI_THREAD();
  drawn_this_frame_ = false;
  if (!show_) {
    mark_not_drawn();
    return;
  }
  ThemeScope kind_scope(kind_theme());
  ThemeScope theme_scope(theme.get());
  const bool widget_scopes = makes_widgets();
  if (widget_scopes) {
    ImGui::PushID(static_cast<int>(uid_));
    ImGui::BeginDisabled(!enabled_);
  }
  const ImVec2 layout_pos = ImGui::GetCursorScreenPos();
  if (own_layer) {
    const detail::OwnLayerScope layer(uid_);
    draw_content();
  } else {
    draw_content();
  }
  if (widget_scopes) {
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (drawn_this_frame_)
    state_.layout_pos = layout_pos;
  else
    mark_not_drawn();
}

void Item::draw_children() {
  // A hook may not change the tree during the frame, but draw code might.
  for_each_child_held([](Item& child) { child.draw(); });
}

void Item::skip_children() {
  for (auto& child : children_) child->mark_not_drawn();
}

void Item::mark_not_drawn() {
  if (!state_.visible && !state_.hovered && !pressed_) return;  // the subtree was marked before
  if (state_.hovered) emit(hooks.hover_end, "hover_end");
  state_ = ItemState{.rect = state_.rect, .layout_pos = state_.layout_pos};
  pressed_.reset();
  dragging_ = false;
  for (auto& child : children_) child->mark_not_drawn();
}

void Item::capture_widget_state() { finish_state(read_widget_state()); }

ItemState Item::read_widget_state() {
  ItemState next;
  next.visible = ImGui::IsItemVisible();
  next.rect = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
  next.hovered =
      ImGui::IsItemHovered(hover_when_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0);
  next.active = ImGui::IsItemActive();
  next.focused = ImGui::IsItemFocused();
  for (int b = 0; b < mouse_button_count; ++b) next.clicked[b] = ImGui::IsItemClicked(b);
  next.double_clicked = next.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
  next.activated = ImGui::IsItemActivated();
  next.deactivated = ImGui::IsItemDeactivated();
  next.deactivated_after_edit = ImGui::IsItemDeactivatedAfterEdit();
  next.edited = ImGui::IsItemEdited();
  next.toggled = ImGui::IsItemToggledOpen();
  next.content_pos = ImGui::GetCursorScreenPos();
  next.content_avail = ImGui::GetContentRegionAvail();
  handle_drag_drop_source();
  handle_drop_target(false);
  return next;
}

void Item::finish_state(ItemState next) {
  drawn_this_frame_ = true;
  const ItemState previous = state_;
  if (next.hovered && hover_cursor) ImGui::SetMouseCursor(*hover_cursor);

  if (next.hovered && !previous.hovered) emit(hooks.hover_begin, "hover_begin");
  if (!next.hovered && previous.hovered) emit(hooks.hover_end, "hover_end");
  for (int b = 0; b < mouse_button_count; ++b) {
    auto button = static_cast<MouseButton>(b);
    if (next.clicked[b]) {
      emit(hooks.click, "click", button);
      pressed_ = button;
      dragging_ = false;
    }
    if (pressed_ == button && ImGui::IsMouseDragging(b)) {
      dragging_ = true;
      emit(hooks.drag, "drag", button, ImGui::GetMouseDragDelta(b));
    }
    if ((next.hovered || pressed_ == button) && ImGui::IsMouseReleased(b)) {
      if (pressed_ == button && dragging_)
        emit(hooks.drag_end, "drag_end", button, ImGui::GetMouseDragDelta(b));
      emit(hooks.release, "release", button);
      if (pressed_ == button) {
        pressed_.reset();
        dragging_ = false;
      }
    }
  }
  // Both clicks of a double click on this item: not the second half of one begun on an item
  // that stood at the same place before.
  if (next.clicked[0]) {
    click_continues_another_ = next.double_clicked && !first_click_here_;
    if (next.double_clicked && first_click_here_) emit(hooks.double_click, "double_click");
    first_click_here_ = !next.double_clicked;
  }
  if (next.activated) emit(hooks.activate, "activate");
  if (next.deactivated) emit(hooks.deactivate, "deactivate");
  if (next.deactivated_after_edit) emit(hooks.deactivate_after_edit, "deactivate_after_edit");
  if (previous.visible &&
      (previous.rect.width() != next.rect.width() || previous.rect.height() != next.rect.height()))
    emit(hooks.resize, "resize", next.rect.size());
  if (next.focused)
    for (const KeyEvent& key : detail::frame_context().key_presses)
      emit<const KeyEvent&>(hooks.key_press, "key_press", key);
  emit(hooks.render, "render");
  state_ = next;
}

std::ptrdiff_t place_among_siblings(const Item& child) {
  if (!child.parent()) return -1;
  const auto& children = child.parent()->children();
  const auto at = std::ranges::find_if(children, [&](const auto& c) { return c.get() == &child; });
  return at == children.end() ? -1 : at - children.begin();
}

std::optional<std::string> drag_preview_text() {
  const auto& drag = detail::frame_context().item_drag;
  return drag ? std::optional(drag->preview) : std::nullopt;
}

bool serve_drag_source(Item& item, const DragSource& source, ImGuiDragDropFlags flags) {
  // The preview is drawn here rather than by Dear ImGui so that an empty one can be left out.
  if (!ImGui::BeginDragDropSource(flags | ImGuiDragDropFlags_SourceNoPreviewTooltip)) return false;
  auto& frame = detail::frame_context();
  // ImGui keeps the payload bytes; we keep the typed payload beside it.
  const std::string type = "item_" + source.type;
  const std::uint64_t uid = item.uid();
  const bool begins = !frame.item_drag || frame.item_drag->source_uid != uid;
  if (begins)
    frame.item_drag = detail::FrameContext::ItemDrag{
        uid, type,
        source.payload_of            ? source.payload_of(item)
        : source.payload.has_value() ? source.payload
                                     : std::any(item.shared_from_this()),
        source.describe ? source.describe(item) : std::string(item.display_label())};
  ImGui::SetDragDropPayload(type.c_str(), &uid, sizeof uid, ImGuiCond_Once);
  if (const std::string& preview = frame.item_drag->preview; !preview.empty()) {
    ImGui::BeginTooltip();
    const std::string shown = core::fit_for_display(preview);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::EndTooltip();
  }
  ImGui::EndDragDropSource();
  return begins;
}

void Item::handle_drag_drop_source() {
  if (!drag_source || !drag_source->enabled) return;
  if (serve_drag_source(*this, *drag_source, ImGuiDragDropFlags_None))
    emit(hooks.drag_start, "drag_start");
}

void Item::handle_drop_target(bool window_level) {
  if (accepted_drop_types.empty()) return;
  auto& frame = detail::frame_context();
  const auto accepts = [&](std::string_view type) {
    return std::find(accepted_drop_types.begin(), accepted_drop_types.end(), type) !=
           accepted_drop_types.end();
  };

  // Operating-system drops: the last target drawn under the pointer is the topmost.
  if (frame.os_drop && accepts(frame.os_drop->type)) {
    bool under = window_level
                     ? ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows)
                     : ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    if (under) frame.os_drop_target = weak_from_this();
  }

  bool open = false;
  if (window_level) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    open = ImGui::BeginDragDropTargetCustom(window->Rect(), window->ID);
  } else {
    open = ImGui::BeginDragDropTarget();
  }
  if (!open) return;
  for (const auto& type : accepted_drop_types) {
    if (type == payload_file || type == payload_text) continue;
    const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(type.c_str());
    if (payload && payload->IsDelivery() && frame.item_drag && frame.item_drag->type == type)
      emit<const DropData&>(hooks.drop, "drop",
                            DropData{type, frame.item_drag->payload, ImGui::GetMousePos()});
  }
  ImGui::EndDragDropTarget();
}

void Group::draw_content() {
  ImGui::BeginGroup();
  draw_children();
  ImGui::EndGroup();
  capture_widget_state();
}

}  // namespace trazzo::gui
