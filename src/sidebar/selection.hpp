#pragma once
// The one selection of the sidebar tree: files or series, never both. Rows only mirror it;
// refresh() writes every row's look from it. Clicks apply on release, never on press, so
// pressing a row to drag it carries the selection (when the row is part of it) or the row
// alone. All of it runs on the UI thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/item.hpp"
#include "gui/widgets.hpp"
#include "sidebar/rows.hpp"

namespace trazzo::sidebar {

enum class SelectionKind { none, files, series };

// Click distance and scrollbar strip width, in pixels at a display scale of 1.
inline constexpr float click_slop = 6.0f;
inline constexpr float scrollbar_px = 14.0f;

enum class SeriesMode { replace, add, remove };

using ItemPtr = std::shared_ptr<gui::Item>;
using Rows = std::vector<ItemPtr>;

// What the selection needs of the window: the pointer, the modifier keys, the display
// scale and a way to ask for a new frame. The window's own by default; tests replace it.
struct PointerInput {
  std::function<ImVec2()> mouse_position;
  std::function<gui::Modifiers()> modifier_keys;
  std::function<float()> dpi;
  std::function<void()> wake;
};
PointerInput window_pointer_input();

// Where a press landed on a row: file headers tell their checkbox from the rest, the split
// view's group rows their fold arrow too.
enum class Zone { none, checkbox, arrow, body };

// Rows of another view that stand for tree rows (the split view's): a drag of one carries what
// the row answers, whatever the selection holds.
class FileDragCarrier {
 public:
  virtual ~FileDragCarrier() = default;
  virtual std::vector<std::shared_ptr<gui::Item>> sidebar_drag_files() const = 0;
};
class SeriesDragCarrier {
 public:
  virtual ~SeriesDragCarrier() = default;
  virtual std::vector<std::shared_ptr<gui::Item>> sidebar_drag_series() const = 0;
};

// A pending press: the pressed row, the modifiers and zone at the press, and where it was.
struct Press {
  std::weak_ptr<gui::Item> widget;
  const gui::Item* identity = nullptr;
  bool ctrl = false;
  bool shift = false;
  Zone zone = Zone::none;
  ImVec2 start{0, 0};
};

struct Click {
  bool ctrl = false;
  bool shift = false;
  Zone zone = Zone::none;
};

std::string plural(std::size_t count, std::string_view word);
bool moved_past_click_slop(float dpi, ImVec2 start, ImVec2 end);
std::string describe_files(const Rows& files);
std::string describe_series(const Rows& series);

class SidebarSelection {
 public:
  explicit SidebarSelection(PointerInput input = window_pointer_input())
      : input_(std::move(input)) {}

  // The tree's scrolling container and the footer count (set by the main window).
  // The area the rows of the open files stand in, as the file records' binder makes them.
  void set_file_area(std::weak_ptr<gui::Item> area);
  void set_footer(std::weak_ptr<gui::Text> footer) { footer_ = std::move(footer); }
  ItemPtr file_area() const { return file_area_.lock(); }
  PointerInput& input() { return input_; }

  // Display order: file headers in the area's order, then each file's series rows.
  Rows files() const;
  Rows series() const;
  bool in_tree(const gui::Item& item) const;

  SelectionKind kind() const { return kind_; }
  const gui::Item* anchor() const { return anchor_.get(); }
  bool is_selected(const gui::Item& item) const { return items_.contains(&item); }
  Rows selected_files() const;
  Rows selected_series() const;
  Rows selected() const;
  std::size_t hidden_count() const;
  std::string footer_text() const;

  // Drags: a selected row carries the whole selection of its kind, any other row itself.
  Rows dragged_series(const ItemPtr& source) const;
  Rows dragged_files(const ItemPtr& source) const;

  // Press protocol.
  void note_press(const ItemPtr& widget, Zone zone = Zone::none);
  bool pending_press_on(const gui::Item& widget) const;
  std::optional<Click> take_press(const gui::Item& widget);

  // Click rules.
  void click_series(const ItemPtr& series, bool ctrl = false, bool shift = false);
  void click_file_header(const ItemPtr& file, bool ctrl = false, bool shift = false);
  void click_file_checkbox(const ItemPtr& file, bool shift = false);

  // Edits.
  void select_all();
  void set_files(const Rows& files);
  void select_series(const Rows& series, SeriesMode mode = SeriesMode::replace);
  void clear(bool everything = false, bool keep_checked_files = false);
  void deselect_hidden();
  // Moves the headers of `moving` together next to `target`; throws std::invalid_argument
  // when the target is not in the file area.
  void move_files(const Rows& moving, const gui::Item& target, bool before);

  // Forgets rows that left the tree and mirrors the selection onto rows and footer.
  void refresh();

  // Each hears "clear_all", "clear_series", "clear" or "refresh".
  std::vector<std::function<void(std::string_view)>> listeners;

 private:
  void click(const ItemPtr& widget, SelectionKind kind, bool ctrl, bool shift);
  void switch_kind(SelectionKind kind);
  void forget_kind_if_empty();
  void set(const ItemPtr& widget, bool selected);
  ItemPtr valid_anchor(SelectionKind kind) const;
  static Rows range(const Rows& rows, const ItemPtr& a, const ItemPtr& b);
  void wake();
  void notify(std::string_view event);

  PointerInput input_;
  std::weak_ptr<gui::Item> file_area_;
  std::weak_ptr<gui::Text> footer_;
  SelectionKind kind_ = SelectionKind::none;
  std::unordered_map<const gui::Item*, ItemPtr> items_;
  ItemPtr anchor_;
  std::optional<Press> press_;
};

// The program's one selection.
SidebarSelection& selection();

// Gives a series row its press, drag-source and release behaviour against `sel`.
void install_series_handlers(gui::Item& row, SidebarSelection& sel = selection());
// The drag source of a series row or a row standing for series rows: the drag carries the
// channels of what sel.dragged_series gives (files::ChannelRefs).
gui::DragSource series_drag_source(const SidebarSelection& sel,
                                   std::function<std::string(gui::Item&)> describe);
// The text of a series row's drag tooltip.
std::string series_drag_text(const ItemPtr& row, const SidebarSelection& sel = selection());

// Empty-space clicks: whether a click at `mouse` on `pane` lies on no drawn row and off
// the scrollbar strips.
bool is_empty_space_click(const gui::Item& pane, const Rows& rows, ImVec2 mouse, float dpi);
// Every file header of the tree, each followed by its series rows.
Rows tree_rows(const SidebarSelection& sel = selection());
// Whether a popup (any menu or popup of the item layer) or a modal window is up.
bool overlay_open(const gui::Item& root);
// Called once per drawn frame, after it: remembers whether the frame ended with a popup up.
void note_overlays();

}  // namespace trazzo::sidebar
