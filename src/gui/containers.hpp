#pragma once
// Tab bars, tables, tooltips and layouts.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/item.hpp"

struct ImGuiTabBar;

namespace trazzo::gui {

class Tab;

// Children are Tab and TabButton items. The tab on show is written back into selected()
// after each frame; hooks.callback runs when the user picks a tab, never for select().
//
// The bar shows its tabs in the order of its children. On a reorderable bar the user may drag
// a tab to another place: once the drag ends there, tab_moved tells which tab and the tab it
// now stands before (null: after all the others), and whoever owns the tabs moves its item
// there. A tab that no one moves goes back to its place in the tree.
class TabBar : public Item {
 public:
  using Item::Item;
  bool reorderable = false;
  Hook<std::shared_ptr<Item>, std::shared_ptr<Item>> tab_moved;
  // A line over the selected tab, which Dear ImGui 1.86 does not draw itself.
  std::optional<ImVec4> overline_color;
  float overline_thickness = 2.0f;
  std::shared_ptr<Item> selected() const { return selected_.lock(); }
  void select(const Item& tab) { code_pick_ = tab.uid(); }
  // The tab the bar shows from its next frame on: the one picked with select() that the bar
  // has not drawn yet (a bar drawn for the first time shows it a frame late), else selected().
  std::shared_ptr<Item> shown_next() const;
  void release_hooks() override;

 protected:
  void draw_content() override;

 private:
  friend class Tab;
  // Keeps the drawn order and the children's order alike: tells a drag that ended elsewhere,
  // and puts tabs that the tree moved in their new places.
  void follow_order(ImGuiTabBar& bar);
  std::weak_ptr<Item> selected_;
  std::weak_ptr<Item> drawn_selected_;  // the tab shown in the frame being drawn
  std::uint64_t code_pick_ = 0;
  std::uint64_t user_pick_ = 0;  // pressed by the user; Dear ImGui shows it a frame later
  ImGuiID dragged_tab_ = 0;      // the Dear ImGui id of the tab the user drags to a new place
};

// A tab of a TabBar; its children show while it is selected. hooks.callback runs when
// the user picks it.
class Tab : public Item {
 public:
  using Item::Item;
  bool closable = false;

 protected:
  void draw_content() override;

 private:
  friend class TabBar;
  ImGuiID imgui_id_ = 0;  // as Dear ImGui knows the tab, from its last frame
  int drawn_frame_ = -1;
};

class TabButton : public Item {
 public:
  using Item::Item;
  bool trailing = false;  // kept at the right end of the bar, never reordered

 protected:
  void draw_content() override;
};

struct TableColumn {
  std::string label;
  float width = 0;  // fixed width in pixels; 0 with stretch false: fit the content
  bool stretch = false;
};

// Children are TableRow items; a row's children are its cells, left to right.
class Table : public Item {
 public:
  explicit Table(std::vector<TableColumn> columns = {}, std::string label = {})
      : Item(std::move(label)), columns(std::move(columns)) {}
  std::vector<TableColumn> columns;
  bool header = true;
  bool borders = true;
  bool row_background = false;
  bool resizable = false;
  bool scroll_y = false;
  ImVec2 size{0, 0};
  ImGuiTableFlags extra_flags = 0;

 protected:
  void draw_content() override;
};

class TableRow : public Item {
 public:
  using Item::Item;
  // Drawn behind the cells, by column; an unset entry, or a column past the end, keeps the
  // table's own background.
  std::vector<std::optional<ImVec4>> cell_backgrounds;

 protected:
  void draw_content() override;
};

// Shows its children in a tooltip while the target is hovered for `delay_s`.
class Tooltip : public Item {
 public:
  using Item::Item;
  enum class DragCondition { any, not_dragging, dragging };

  std::weak_ptr<Item> target;  // empty: the sibling drawn just before the tooltip
  double delay_s = 0.5;
  float width = 0;  // the least width of the tooltip window; 0: as wide as its content
  // Placed just above the target, inside the window, rather than beside the pointer: clear of
  // the items on the target's row (a bar's neighbours).
  bool above_target = false;
  DragCondition drag_condition = DragCondition::not_dragging;
  Hook<> on_show;  // each time the tooltip appears
  bool takes_layout_space() const override { return false; }

 protected:
  void draw_content() override;

 private:
  std::optional<double> hovered_since_;
  bool shown_ = false;
};

// Children on one row, placed from their sizes in the last frame.
class HorizontalLayout : public Item {
 public:
  using Item::Item;
  enum class Align { left, right, center, justified };
  Align align = Align::left;
  bool wrap = false;   // flow onto further rows instead of running past the right edge
  float spacing = -1;  // -1: the theme's item spacing
  float width = 0;     // 0: the available width

 protected:
  void draw_content() override;

 private:
  int unsettled_frames_ = 0;
};

// Children stacked; justified spreads them over the available height.
class VerticalLayout : public Item {
 public:
  using Item::Item;
  bool justified = false;
  float spacing = -1;
  float height = 0;  // 0: the available height

 protected:
  void draw_content() override;

 private:
  int unsettled_frames_ = 0;
};

}  // namespace trazzo::gui
