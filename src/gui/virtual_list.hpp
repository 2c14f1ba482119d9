#pragma once
// The virtual list keeps the rows of a long list (the sidebar's files and series) that lie
// outside the visible part of their container (plus one window height each way) out of the render,
// and stands in for them with spacers, so that the container's scroll range stays as if every row
// were drawn while the frame cost follows the window height instead of the number of rows.
//
// A row has two show states: its logical `show`, which the application reads and writes
// (search, open and closed headers, group filter), and the drawn state that the item layer
// obeys (Item::show), which is the logical state and being in the list's drawn region.
// Only the virtual list writes the drawn state of a row. Row heights, the display scale and the
// spacers' extra spacing are learned from rendered positions rather than assumed.
//
// Everything but `VirtualLine::set_show`, `mark_dirty` and `invalidate` runs on the UI thread
// in the ticks that register_container hooks around every frame of the frame loop.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/containers.hpp"
#include "gui/item.hpp"
#include "gui/viewport.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {

class VirtualList;

// The mixin of every virtualised row. A class that mixes it in must be an Item and
// bring `show` and `set_show` into its scope with using-declarations, so that code using the row
// reads and writes the logical state; Item::show stays the drawn state.
class VirtualLine {
 public:
  virtual ~VirtualLine() = default;

  bool show() const { return shown_; }
  // Any value; an unchanged one costs a comparison. Hiding takes effect at once; a line shown
  // outside the drawn region stays undrawn until a tick places it in the region.
  void set_show(bool value);
  // Whether the line lies in its list's drawn region (true for a line no list has placed).
  bool in_view() const { return in_view_; }

 protected:
  // For rows made hidden: sets the logical and drawn state without a change notice.
  void start_hidden();

 private:
  friend class VirtualList;
  Item& line_item();

  bool shown_ = true;
  bool in_view_ = true;
};

// The VirtualLine of an item, or nullptr.
VirtualLine* as_line(Item& item);
const VirtualLine* as_line(const Item& item);
// The logical show of a row, the plain show flag of any other item.
bool logical_show(const Item& item);

// Whether an item is on screen: the item layer's own show flag.
bool drawn(const Item& item);
// Writes the item layer's own show flag; the caller keeps the line's flags consistent.
void set_drawn(Item& item, bool value);

// A line's logical state changed: its parent's rows must be looked at again. Wakes the viewport
// on the first notice after a tick.
void mark_dirty(Item& item);
// `parent`'s rows were reordered or deleted without a change of show. Always wakes.
void invalidate(const Item* parent);

// Puts `container` under a new VirtualList; with `nested`, a top-level line and its shown
// VirtualLine children form one block (a file header and its series rows). The first tick
// builds the model. The first list of a viewport hooks the ticks into its frames: a tick before
// each frame and one after it take the reported changes, tick every list and write the drawn
// state of every line whose show changed; when the tick after a frame changed what is drawn,
// it wakes the loop for one more.
VirtualList& register_container(Viewport& viewport, const std::shared_ptr<Item>& container,
                                bool nested = false);

// The registered lists, in registration order (lists whose container was released drop out).
std::vector<VirtualList*> registered_lists();

inline constexpr double overscan = 1.0;  // window heights drawn beyond each edge of the window
// A new region is drawn when the window comes closer than this many window heights to an edge of
// the drawn region, unless that edge is the top or the bottom of the whole list.
inline constexpr double edge_margin = 0.25;
inline constexpr double default_pitch = 20.0;   // size units, until a pitch is measured
inline constexpr std::uint64_t any_parent = 0;  // dirty key of a line without parent (no uid is 0)

// A line as the model holds it: the item, kept alive while modelled, and its mixin.
struct LineRef {
  std::shared_ptr<Item> item;
  VirtualLine* line = nullptr;
  std::uint64_t uid() const { return item->uid(); }
};

using TipMap = std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<Tooltip>>>;
// Each target line's tooltips, in the order met; tooltips of other targets are left out.
TipMap tips_by_target(const std::vector<std::shared_ptr<Tooltip>>& tips);

// One entry of the model: a top-level line and, when nested, its shown child lines.
struct Block {
  LineRef item;
  std::vector<LineRef> rows;
  double y = 0;
  double pitch = 0;
  double row_pitch = 0;
  std::optional<TipMap> tips;  // the tooltips among item's children, gathered on first need

  double height() const { return pitch + static_cast<double>(rows.size()) * row_pitch; }
};
using BlockPtr = std::shared_ptr<Block>;

enum class SpacerKind { top, inner, bottom };

// One line of a band query: the line, its model y and its pitch.
struct WantedLine {
  LineRef line;
  double y = 0;
  double pitch = 0;
};
struct Wanted {
  std::vector<WantedLine> lines;  // in flow order
  // The header drawn above the band for its rows, and the model height of its rows above it.
  std::optional<std::pair<BlockPtr, double>> inner;
};

// The virtualisation of one container. Positions are model pixels: the viewport's pixels in
// which the layout places items, measured down from the top of the container's content
// as if every line were drawn. A pitch is a line's height plus the item spacing.
class VirtualList {
 public:
  VirtualList(Viewport* viewport, std::shared_ptr<Item> container, bool nested);

  // Model.
  bool rebuild(const std::vector<std::shared_ptr<Item>>& children,
               const std::unordered_set<std::uint64_t>& dirty);
  void relayout();
  Wanted wanted(double lo, double hi) const;
  double scale() const;
  double pitch_of(const Item& item, double fallback = 0) const;
  std::vector<LineRef> rows_of(const LineRef& line) const;

  // Spacers.
  std::shared_ptr<Spacer> spacer(SpacerKind kind);
  bool is_spacer(const Item& item) const;
  void place(SpacerKind kind, double gap, Item& parent, bool after_all = false);

  // Frame.
  bool tick(std::uint64_t frame_count, const std::unordered_set<std::uint64_t>& pending = {});
  void apply(double lo, double hi);
  void observe();
  bool deactivate();
  void follow_tooltips(const std::vector<LineRef>& items);

  std::shared_ptr<Item> container() const { return container_.lock(); }

  // The state, readable for diagnostics and tests; written only by the operations above.
  Viewport* viewport;
  bool nested;
  bool enabled = true;
  std::vector<BlockPtr> blocks;
  std::vector<double> ys;
  double total = 0;
  std::unordered_map<std::uint64_t, BlockPtr> cache;
  std::optional<std::vector<std::uint64_t>> children_key;
  std::unordered_map<std::type_index, double> pitch;
  std::unordered_map<std::uint64_t, LineRef> drawn_lines;
  std::unordered_map<std::uint64_t, double> layout;
  std::vector<LineRef> order;
  std::int64_t layout_frame = -1;
  std::optional<std::pair<double, double>> covered;
  double scroll = 0;
  std::shared_ptr<Spacer> top, inner, bottom;
  std::map<SpacerKind, std::pair<double, std::shared_ptr<Item>>> gaps;
  std::map<SpacerKind, std::optional<double>> sp_off{{SpacerKind::top, std::nullopt},
                                                     {SpacerKind::inner, std::nullopt},
                                                     {SpacerKind::bottom, std::nullopt}};
  bool active = false;
  bool needs_layout = true;
  std::vector<std::shared_ptr<Item>> overlays;
  std::vector<std::shared_ptr<Tooltip>> tips;
  std::optional<TipMap> tip_map;
  std::vector<BlockPtr> fresh;
  std::optional<double> measured_scale;
  std::map<SpacerKind, double> sp_units;
  std::unordered_map<std::uint64_t, double> used_pitch;

 private:
  std::shared_ptr<Spacer>& spacer_field(SpacerKind kind);
  void drop_model();

  std::weak_ptr<Item> container_;
};

// The overlay protocol: an item that follows a row's drawn state instead of being a row (the
// group stripes). The virtual list gives it no place and draws it exactly while its anchor is.
class Overlay {
 public:
  virtual ~Overlay() = default;
  std::weak_ptr<Item> virtual_anchor;
  // Whether an anchor was given (it may have been released since).
  bool anchored() const {
    const std::weak_ptr<Item> none;
    return virtual_anchor.owner_before(none) || none.owner_before(virtual_anchor);
  }
};

}  // namespace trazzo::gui
