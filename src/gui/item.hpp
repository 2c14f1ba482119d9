#pragma once
// The item tree: a small retained tree that draws itself with Dear ImGui every frame.
// Items belong to the UI thread. Their hooks are queued while a frame draws and run on the
// UI queue after it, in order, so the tree never changes while it is being drawn.

#include <algorithm>
#include <any>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/theme.hpp"

namespace trazzo::gui {

struct Rect {
  ImVec2 min{0, 0};
  ImVec2 max{0, 0};

  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  ImVec2 size() const { return {width(), height()}; }
  ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
  bool contains(ImVec2 p) const {
    return p.x >= min.x && p.y >= min.y && p.x < max.x && p.y < max.y;
  }
};

enum class MouseButton { left = 0, right = 1, middle = 2 };
inline constexpr int mouse_button_count = 3;

// Left and right modifier keys told apart.
struct Modifiers {
  bool left_ctrl = false, right_ctrl = false;
  bool left_shift = false, right_shift = false;
  bool alt = false, super = false;

  bool ctrl() const { return left_ctrl || right_ctrl; }
  bool shift() const { return left_shift || right_shift; }
};

// The modifier keys as the last frame saw them.
Modifiers current_modifiers();

// How far the pointer moved in this frame while `button` was held: nothing in the frame that
// sees the press, whose motion came before it (a press and a motion read in one frame).
ImVec2 motion_while_held(MouseButton button);

// Whether a widget holds the input now: a text field takes the typed keys, or a widget is
// pressed, dragged or edited.
bool widget_holds_input();

// While the current window draws: a draw list of `key`'s for this frame, in the state the
// window's list is in now (clip, texture), drawn above every window but those above all others
// (toasts). For what follows the pointer over a picture that is costly to draw again (a plot's
// readout of the values under it): a frame where only that changes shows the picture kept from
// before with it drawn over.
ImDrawList& pointer_layer(std::uint64_t key);

struct KeyEvent {
  int key = 0;  // a GLFW key code
  bool repeat = false;
  Modifiers modifiers;
};

// Drag and drop. An item drag of type "series" arrives at targets as "item_series";
// the operating system's drops arrive as "file" (a list of paths) or "text".
inline constexpr std::string_view drag_type_series = "series";
inline constexpr std::string_view drag_type_file_sidebar = "file_sidebar";
inline constexpr std::string_view payload_item_series = "item_series";
inline constexpr std::string_view payload_item_file_sidebar = "item_file_sidebar";
inline constexpr std::string_view payload_file = "file";
inline constexpr std::string_view payload_text = "text";

using FileList = std::vector<std::filesystem::path>;

struct DropData {
  std::string type;
  std::any payload;  // the source's payload, a FileList for "file", a string for "text"
  ImVec2 mouse{0, 0};
};

class Item;

struct DragSource {
  std::string type;
  std::any payload{};  // left empty, the payload is the source item itself (shared_ptr<Item>)
  bool enabled = true;
  // The text the moving preview shows, asked once when the drag begins; unset: the label. An
  // empty text shows no preview, for owners that draw their own.
  std::function<std::string(Item&)> describe = {};
  // What the drag carries, asked once when it begins; unset: `payload`.
  std::function<std::any(Item&)> payload_of = {};
};

struct ItemState {
  Rect rect;  // viewport pixels
  // Where the layout flow put the item: the cursor as it began drawing. Its rect may reach
  // beyond (a selectable's covers half the item spacing above it).
  ImVec2 layout_pos{0, 0};
  bool visible = false;  // drawn in the last frame
  bool hovered = false;
  bool active = false;
  bool focused = false;
  bool clicked[mouse_button_count] = {};
  bool double_clicked = false;  // left button
  bool activated = false;
  bool deactivated = false;
  bool deactivated_after_edit = false;
  bool edited = false;
  bool toggled = false;
  ImVec2 content_pos{0, 0};
  ImVec2 content_avail{0, 0};
};

// An optional value kept on the heap: a pointer's size while empty, for members that most
// items leave unset.
template <class T>
class OptionalBox {
 public:
  OptionalBox& operator=(T value) {
    value_ = std::make_unique<T>(std::move(value));
    return *this;
  }

  explicit operator bool() const { return value_ != nullptr; }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }
  void reset() { value_.reset(); }

 private:
  std::unique_ptr<T> value_;
};

class Item;

// A list of functions run for one kind of event; each gets the item and the event's data.
// Most items hear few kinds of event, so a hook keeps its list on the heap only once it has a
// function: an item with no hooks stays small (a sidebar holds a row item per series).
template <class... Args>
class Hook {
 public:
  using Fn = std::function<void(Item&, Args...)>;
  void add(Fn fn) {
    if (!fns_) fns_ = std::make_unique<std::vector<Fn>>();
    fns_->push_back(std::move(fn));
  }
  void clear() { fns_.reset(); }
  bool empty() const { return !fns_ || fns_->empty(); }
  const std::vector<Fn>& fns() const {
    static const std::vector<Fn> none;
    return fns_ ? *fns_ : none;
  }

 private:
  std::unique_ptr<std::vector<Fn>> fns_;
};

struct ItemHooks {
  Hook<> callback;  // the widget's own action: a press, a pick, an edited value
  Hook<MouseButton> click;
  Hook<> double_click;  // left button, after the click hooks of its second press
  Hook<> hover_begin;
  Hook<> hover_end;
  Hook<MouseButton, ImVec2> drag;  // total displacement since the press
  Hook<MouseButton, ImVec2> drag_end;
  Hook<MouseButton> release;
  Hook<> activate;
  Hook<> deactivate;
  Hook<> deactivate_after_edit;
  Hook<> render;  // once per drawn frame
  Hook<ImVec2> resize;
  Hook<const KeyEvent&> key_press;
  Hook<> toggled_open;
  Hook<> toggled_closed;
  Hook<> close;       // closed by the user (window close button, tab close button)
  Hook<> drag_start;  // the drag source began a drag
  Hook<const DropData&> drop;
};

class Item : public std::enable_shared_from_this<Item> {
 public:
  explicit Item(std::string label = {});
  virtual ~Item();
  Item(const Item&) = delete;
  Item& operator=(const Item&) = delete;

  std::uint64_t uid() const { return uid_; }

  // Tree. Child order is draw order.
  Item* parent() const { return parent_; }
  const std::vector<std::shared_ptr<Item>>& children() const { return children_; }
  void attach(std::shared_ptr<Item> child);
  void attach_before(std::shared_ptr<Item> child, const Item& sibling);
  void move_to(std::size_t index);  // reorder among the siblings
  void reparent(Item& new_parent);
  // Deletes the item with its subtree; from the item's own hook the hook runs to its end.
  void remove();
  void clear_children();
  // Changes whenever a child is attached, taken off, moved among its siblings, shown or hidden,
  // enabled or disabled, or tells that what it draws changed (note_content_change): what is
  // derived from all the children needs deriving again only when it changed.
  std::uint64_t children_revision() const { return children_revision_; }
  template <class T, class... A>
  std::shared_ptr<T> add(A&&... args) {
    auto child = std::make_shared<T>(std::forward<A>(args)...);
    attach(child);
    return child;
  }

  // Depth-first search by the label's visible text (or the whole label).
  std::shared_ptr<Item> find(std::string_view label);
  template <class T>
  std::shared_ptr<T> find_as(std::string_view label) {
    return std::dynamic_pointer_cast<T>(find(label));
  }

  const std::string& label() const { return label_; }
  std::string_view display_label() const;  // the text before "##" (all of it: whole_label)
  std::string shown_label() const;         // display_label() cut to what can be drawn
  void set_label(std::string label);

  bool show() const { return show_; }
  void set_show(bool show);
  bool enabled() const { return enabled_; }
  void set_enabled(bool enabled);

  std::shared_ptr<Theme> theme;
  // Drawn into a small draw list of its own, after the one of the window it stands in: a frame
  // where only what it draws changes renders its pixels alone again, over the picture kept of
  // the rest. For an item that nothing drawn after it in its window overlaps (a counter in a
  // menu bar), so that the picture stays the same.
  bool own_layer = false;
  std::optional<ImGuiMouseCursor> hover_cursor;
  // A disabled item still reports hovering (so that its tooltip can say why it is disabled).
  bool hover_when_disabled = false;
  // The label is the user's text (a file's or a series' name): shown and found whole, "##"
  // and all, with a Dear ImGui id made from the uid alone.
  bool whole_label = false;
  std::any user_data;
  template <class T>
  T* data() {
    return std::any_cast<T>(&user_data);
  }

  ItemHooks hooks;
  OptionalBox<DragSource> drag_source;
  std::vector<std::string> accepted_drop_types;

  const ItemState& state() const { return state_; }
  // Whether the last left click on this item was the second half of a double click begun on
  // another item that stood at the same place: a list rebuilt by the first click.
  bool click_continues_another() const { return click_continues_another_; }

  // Drops every hook, the drag source and the drop types (see release_items).
  virtual void release_hooks();

  // Queues the drop hooks with an operating-system drop that landed on this item.
  void deliver_drop(const DropData& drop) { emit<const DropData&>(hooks.drop, "drop", drop); }

  // Draws the item and its subtree; called by the parent's draw code.
  void draw();
  // Calls `draw` with each child, in child order, over the children as they stood when it
  // began: draw code that adds an item cannot invalidate the walk, and each child stays alive
  // while it draws. A few children, as most items have, are held in place: no memory is taken
  // per item per frame.
  template <class Draw>
  void for_each_child_held(Draw draw) const;
  // False for items drawn in windows of their own (tooltips, popups): layouts give them no
  // room, so showing one never moves its siblings.
  virtual bool takes_layout_space() const { return true; }

 protected:
  virtual void draw_content() = 0;
  // A theme of the item's kind, under the item's own `theme` (which wins where both set a
  // colour or style); none by default.
  virtual const Theme* kind_theme() const { return nullptr; }
  // False for items whose draw code makes no Dear ImGui widget (a plot's elements and
  // drawings): they skip the id and disabled scopes, which a plot of a hundred thousand
  // children would otherwise push and pop for each of them every frame.
  virtual bool makes_widgets() const { return true; }
  void draw_children();
  // For children not reached this frame (a tab not selected, a collapsed window): they report
  // not drawn, as hidden items do, instead of keeping the state of the last frame they were.
  void skip_children();

  // The label Dear ImGui gets: unique within the item's scope.
  std::string imgui_label() const;
  // The whole label as typed, "##" and a last '#' shown too, with an id made from the uid
  // alone: for an item that shows the user's text and whose Dear ImGui state must outlive a
  // new label (a tab bar puts a tab whose id it has not seen at its end).
  std::string imgui_label_fixed_id() const;
  // Reads the state of the Dear ImGui item just submitted and serves its drag and drop.
  ItemState read_widget_state();
  void capture_widget_state();  // read_widget_state, then finish_state
  // Compares the new state with the last frame's, queues the events and stores it.
  void finish_state(ItemState next);
  void handle_drag_drop_source();
  void handle_drop_target(bool window_level);
  // Queues the functions of a hook to run after the frame.
  template <class... Args>
  void emit(const Hook<Args...>& hook, const char* event, Args... args);
  // Called when the item is hidden or not reached during the frame.
  void mark_not_drawn();
  // Called by set_label once the label is the new one.
  virtual void label_changed() {}
  // What the item draws changed: its parent's children_revision moves.
  void note_content_change() {
    if (parent_) ++parent_->children_revision_;
  }

  bool drawn_this_frame_ = false;

 private:
  void detach_from_parent();

  std::uint64_t uid_;
  Item* parent_ = nullptr;
  std::vector<std::shared_ptr<Item>> children_;
  std::uint64_t children_revision_ = 0;
  std::string label_;
  std::size_t visible_size_;  // of the text before "##", found once per label
  bool show_ = true;
  bool enabled_ = true;
  ItemState state_;
  std::optional<MouseButton> pressed_;  // pressed on this item, not yet released
  bool dragging_ = false;
  bool first_click_here_ = false;  // the last left click on this item may start a double click
  bool click_continues_another_ = false;
};

// Where `child` stands among its parent's children; -1 for a detached one.
std::ptrdiff_t place_among_siblings(const Item& child);

// The text the moving preview of the item drag in progress shows; nothing when no item is dragged.
std::optional<std::string> drag_preview_text();

// Serves one frame of a drag of `item` through `source`: begins Dear ImGui's drag source with
// `flags`, records the drag and its preview when it begins, sets the payload and shows the
// preview. True in the frame the drag begins.
bool serve_drag_source(Item& item, const DragSource& source, ImGuiDragDropFlags flags);

// Posts an item event to the UI queue.
void post_item_event(std::weak_ptr<Item> item, std::string name, std::function<void(Item&)> run);

template <class... Args>
void Item::emit(const Hook<Args...>& hook, const char* event, Args... args) {
  if (hook.empty()) return;
  post_item_event(weak_from_this(), std::string(event) + ":" + std::string(display_label()),
                  [fns = hook.fns(), args...](Item& item) {
                    for (const auto& fn : fns) fn(item, args...);
                  });
}

template <class Draw>
void Item::for_each_child_held(Draw draw) const {
  constexpr std::size_t in_place = 4;
  if (children_.size() <= in_place) {
    std::array<std::shared_ptr<Item>, in_place> few;
    const auto end = std::copy(children_.begin(), children_.end(), few.begin());
    for (auto child = few.begin(); child != end; ++child) draw(**child);
    return;
  }
  const auto children = children_;
  for (const auto& child : children) draw(*child);
}

// A container with no look of its own; its state covers its children.
class Group : public Item {
 public:
  using Item::Item;

 protected:
  void draw_content() override;
};

}  // namespace trazzo::gui
