#include "gui/virtual_list.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"

namespace trazzo::gui {

namespace {

// What other threads hand to the tick, and the registered lists.
struct Module {
  std::mutex lock;  // guards dirty and resync, nothing else
  std::unordered_set<std::uint64_t> dirty;
  // The lines whose show changed, once per change: opening a file of a million series lists
  // each row once, in a list rather than a map.
  std::vector<std::weak_ptr<Item>> resync;
  std::vector<std::unique_ptr<VirtualList>> lists;
  bool registered = false;
  // The ticks around the frames of the viewport the lists were registered with.
  FrameHookList::Attachment ticks;
  const Viewport* ticked_viewport = nullptr;
};

Module& module() {
  static Module m;
  return m;
}

void wake() {
  if (module().registered) ui::wake();
}

std::vector<std::uint64_t> uids_of(const std::vector<std::shared_ptr<Item>>& items) {
  std::vector<std::uint64_t> out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item->uid());
  return out;
}

std::vector<std::shared_ptr<Tooltip>> tooltip_children(const Item& item) {
  std::vector<std::shared_ptr<Tooltip>> out;
  for (const auto& child : item.children())
    if (auto tip = std::dynamic_pointer_cast<Tooltip>(child)) out.push_back(std::move(tip));
  return out;
}

// Items that take no room in the flow: a popup only draws while it is open, above everything.
bool takes_no_room(const Item& item) { return dynamic_cast<const Popup*>(&item) != nullptr; }

const Overlay* anchored_overlay(const Item& item) {
  const auto* overlay = dynamic_cast<const Overlay*>(&item);
  return overlay && overlay->anchored() ? overlay : nullptr;
}

float rendered_y(const Item& item) { return item.state().layout_pos.y; }

}  // namespace

// --- rows --------------------------------------------------------------------------------

Item& VirtualLine::line_item() { return dynamic_cast<Item&>(*this); }

void VirtualLine::set_show(bool value) {
  if (value == shown_) return;
  shown_ = value;
  Item& item = line_item();
  set_drawn(item, value && in_view_);
  mark_dirty(item);
}

void VirtualLine::start_hidden() {
  shown_ = false;
  set_drawn(line_item(), false);
}

VirtualLine* as_line(Item& item) { return dynamic_cast<VirtualLine*>(&item); }
const VirtualLine* as_line(const Item& item) { return dynamic_cast<const VirtualLine*>(&item); }

bool logical_show(const Item& item) {
  const VirtualLine* line = as_line(item);
  return line ? line->show() : item.show();
}

bool drawn(const Item& item) { return item.Item::show(); }

void set_drawn(Item& item, bool value) {
  if (item.Item::show() != value) item.Item::set_show(value);
}

void mark_dirty(Item& item) {
  const Item* parent = item.parent();
  bool was_empty = false;
  {
    auto& m = module();
    std::lock_guard hold(m.lock);
    was_empty = m.dirty.empty();
    m.resync.push_back(item.weak_from_this());
    m.dirty.insert(parent ? parent->uid() : any_parent);
  }
  if (was_empty) wake();
}

void invalidate(const Item* parent) {
  if (!parent) return;
  {
    auto& m = module();
    std::lock_guard hold(m.lock);
    m.dirty.insert(parent->uid());
  }
  wake();
}

// --- module tick -------------------------------------------------------------------------

namespace {

// Before a frame (`before_render`, only when changes were reported) and after it: takes the
// reported changes, ticks every list, writes the drawn state of every line whose show changed.
// True when something drawn changed.
bool tick(const Viewport& viewport, bool before_render) {
  auto& m = module();
  if (m.lists.empty()) return false;
  if (before_render) {
    std::lock_guard hold(m.lock);
    if (m.dirty.empty()) return false;
  }
  const std::uint64_t frame_count = viewport.frame_count();
  std::unordered_set<std::uint64_t> pending;
  std::vector<std::weak_ptr<Item>> resync;
  {
    std::lock_guard hold(m.lock);
    pending.swap(m.dirty);
    resync.swap(m.resync);
  }
  // Lists whose container was released have nothing left to model.
  std::erase_if(m.lists, [](const auto& list) { return !list->container(); });

  bool changed = false;
  for (const auto& list : m.lists) {
    if (!list->enabled) continue;
    try {
      if (list->tick(frame_count, pending)) changed = true;
    } catch (const std::exception& e) {
      core::get_logger("ERROR").error("Sidebar virtual list tick failed: {}", e.what());
      list->enabled = false;
      list->deactivate();
    }
  }
  for (const auto& weak : resync)
    if (auto item = weak.lock())
      if (VirtualLine* line = as_line(*item)) set_drawn(*item, line->show() && line->in_view());
  return changed;
}

}  // namespace

VirtualList& register_container(Viewport& viewport, const std::shared_ptr<Item>& container,
                                bool nested) {
  auto& m = module();
  m.registered = true;
  if (!m.ticks.attached() || m.ticked_viewport != &viewport) {
    m.ticks = viewport.frame_hooks().attach({
        .before_frame = [&viewport] { tick(viewport, true); },
        .after_frame =
            [&viewport](bool drawn) {
              if (drawn && tick(viewport, false)) ui::wake();
            },
    });
    m.ticked_viewport = &viewport;
  }
  std::erase_if(m.lists, [](const auto& list) { return !list->container(); });
  m.lists.push_back(std::make_unique<VirtualList>(&viewport, container, nested));
  return *m.lists.back();
}

std::vector<VirtualList*> registered_lists() {
  std::vector<VirtualList*> out;
  for (const auto& list : module().lists)
    if (list->container()) out.push_back(list.get());
  return out;
}

TipMap tips_by_target(const std::vector<std::shared_ptr<Tooltip>>& tips) {
  TipMap out;
  for (const auto& tip : tips) {
    auto target = tip->target.lock();
    if (target && as_line(*target)) out[target->uid()].push_back(tip);
  }
  return out;
}

// --- model -------------------------------------------------------------------------------

VirtualList::VirtualList(Viewport* viewport, std::shared_ptr<Item> container, bool nested)
    : viewport(viewport), nested(nested), container_(std::move(container)) {}

double VirtualList::scale() const {
  if (measured_scale && *measured_scale != 0) return *measured_scale;
  const double dpi = viewport ? viewport->dpi() : 1.0;
  return dpi > 0 && std::isfinite(dpi) ? dpi : 1.0;
}

double VirtualList::pitch_of(const Item& item, double fallback) const {
  if (auto found = pitch.find(std::type_index(typeid(item))); found != pitch.end())
    return found->second;
  return fallback != 0 ? fallback : default_pitch * scale();
}

std::vector<LineRef> VirtualList::rows_of(const LineRef& line) const {
  std::vector<LineRef> rows;
  if (!nested || !line.line->show()) return rows;
  for (const auto& child : line.item->children())
    if (VirtualLine* row = as_line(*child); row && row->show()) rows.push_back({child, row});
  return rows;
}

bool VirtualList::rebuild(const std::vector<std::shared_ptr<Item>>& children,
                          const std::unordered_set<std::uint64_t>& dirty) {
  std::vector<BlockPtr> next_blocks;
  std::unordered_map<std::uint64_t, BlockPtr> next_cache;
  std::vector<std::shared_ptr<Item>> next_overlays;
  std::vector<std::shared_ptr<Tooltip>> next_tips;
  std::unordered_set<std::uint64_t> laid_out;
  for (const auto& block : blocks) laid_out.insert(block->item.uid());

  for (const auto& child : children) {
    const std::uint64_t uid = child->uid();
    if (VirtualLine* line = as_line(*child)) {
      auto cached = cache.find(uid);
      const bool reusable =
          cached != cache.end() && cached->second->item.item == child && !dirty.contains(uid);
      if (!line->show()) {
        if (reusable) next_cache.emplace(uid, cached->second);
        continue;
      }
      BlockPtr block;
      if (reusable) {
        block = cached->second;
        if (!laid_out.contains(uid)) fresh.push_back(block);
      } else {
        LineRef ref{child, line};
        block = std::make_shared<Block>();
        block->item = ref;
        block->rows = rows_of(ref);
        fresh.push_back(block);
      }
      next_cache.emplace(uid, block);
      next_blocks.push_back(std::move(block));
    } else if (auto tip = std::dynamic_pointer_cast<Tooltip>(child)) {
      next_tips.push_back(std::move(tip));
    } else if (is_spacer(*child) || takes_no_room(*child)) {
      continue;
    } else if (anchored_overlay(*child)) {
      next_overlays.push_back(child);
    } else if (drawn(*child)) {
      return false;  // a shown item the model cannot represent
    }
  }
  cache = std::move(next_cache);
  blocks = std::move(next_blocks);
  overlays = std::move(next_overlays);
  tips = std::move(next_tips);
  tip_map.reset();
  relayout();
  return true;
}

void VirtualList::relayout() {
  double y = 0;
  std::vector<double> tops;
  tops.reserve(blocks.size());
  for (const auto& block : blocks) {
    block->y = y;
    block->pitch = pitch_of(*block->item.item);
    if (!block->rows.empty()) block->row_pitch = pitch_of(*block->rows.front().item, block->pitch);
    tops.push_back(y);
    y += block->height();
  }
  ys = std::move(tops);
  total = y;
}

Wanted VirtualList::wanted(double lo, double hi) const {
  Wanted out;
  const auto after_lo = std::upper_bound(ys.begin(), ys.end(), lo);
  std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(after_lo - ys.begin() - 1, 0));
  for (; i < blocks.size(); ++i) {
    const Block& block = *blocks[i];
    if (block.y >= hi) break;
    const double head_end = block.y + block.pitch;
    std::optional<std::size_t> first_row;
    std::size_t k1 = 0;
    if (!block.rows.empty()) {
      const double p = block.row_pitch != 0 ? block.row_pitch : 1.0;
      const double k0 = std::max(0.0, std::floor((lo - head_end) / p));
      k1 = static_cast<std::size_t>(std::clamp(std::floor((hi - head_end) / p) + 1, 0.0,
                                               static_cast<double>(block.rows.size())));
      if (k0 < static_cast<double>(k1)) first_row = static_cast<std::size_t>(k0);
    }
    if (head_end > lo || first_row) out.lines.push_back({block.item, block.y, block.pitch});
    if (first_row) {
      if (head_end <= lo && *first_row > 0)
        out.inner = {blocks[i], static_cast<double>(*first_row) * block.row_pitch};
      for (std::size_t k = *first_row; k < k1; ++k)
        out.lines.push_back(
            {block.rows[k], head_end + static_cast<double>(k) * block.row_pitch, block.row_pitch});
    }
  }
  return out;
}

// --- spacers -----------------------------------------------------------------------------

std::shared_ptr<Spacer>& VirtualList::spacer_field(SpacerKind kind) {
  switch (kind) {
    case SpacerKind::top:
      return top;
    case SpacerKind::inner:
      return inner;
    case SpacerKind::bottom:
      break;
  }
  return bottom;
}

std::shared_ptr<Spacer> VirtualList::spacer(SpacerKind kind) {
  auto& field = spacer_field(kind);
  if (field && field->parent()) return field;
  field = std::make_shared<Spacer>(ImVec2{0, 1});
  set_drawn(*field, false);
  return field;
}

bool VirtualList::is_spacer(const Item& item) const {
  return &item == top.get() || &item == bottom.get() || &item == inner.get();
}

void VirtualList::place(SpacerKind kind, double gap, Item& parent, bool after_all) {
  auto sp = spacer(kind);
  if (gap < 0.5) {
    set_drawn(*sp, false);
    return;
  }
  const auto& siblings = parent.children();
  if (after_all) {
    if (sp->parent() != &parent || siblings.back() != sp) parent.attach(sp);
  } else if (sp->parent() != &parent || siblings.front() != sp) {
    if (!siblings.empty() && siblings.front() != sp)
      parent.attach_before(sp, *siblings.front());
    else if (siblings.empty())
      parent.attach(sp);
  }
  const double s = scale();
  auto& off = sp_off[kind];
  if (!off) off = 4.0 * s;
  const double units = std::max((gap - *off) / s, 0.01);
  sp->size.y = static_cast<float>(units);
  sp_units[kind] = units;
  set_drawn(*sp, true);
}

// --- frame -------------------------------------------------------------------------------

void VirtualList::drop_model() {
  cache.clear();
  blocks.clear();
  tips.clear();
  tip_map.reset();
  overlays.clear();
  drawn_lines.clear();
  layout.clear();
  order.clear();
  gaps.clear();
  needs_layout = true;
}

bool VirtualList::tick(std::uint64_t frame_count,
                       const std::unordered_set<std::uint64_t>& pending) {
  auto c = container();
  if (!c) return false;
  if (!drawn(*c) || !c->state().visible) {
    if (!(cache.empty() && needs_layout)) drop_model();
    return false;
  }
  const std::vector<std::shared_ptr<Item>> children = c->children();
  const std::vector<std::uint64_t> key = uids_of(children);

  std::unordered_set<std::uint64_t> mine;
  if (!pending.empty()) {
    if (pending.contains(any_parent) || pending.contains(c->uid())) mine.insert(c->uid());
    for (const auto& [uid, block] : cache)
      if (pending.contains(uid)) mine.insert(uid);
  }
  const bool fresh_frame = static_cast<std::int64_t>(frame_count) > layout_frame;
  if (fresh_frame && active && mine.empty() && key == children_key) observe();

  bool changed = false;
  fresh.clear();
  // An inactive list tries again every tick, so that it resumes once the item it could not
  // model is hidden or gone.
  if (key != children_key || !mine.empty() || needs_layout || !active) {
    needs_layout = false;
    if (!rebuild(children, mine)) {
      children_key = key;
      return deactivate();
    }
    active = true;
    changed = true;
  }
  if (blocks.empty()) {
    children_key = key;
    if (changed) apply(0.0, 0.0);
    return changed;
  }

  const double win_top = c->state().rect.min.y;
  const double win_h = c->state().rect.height();
  if (!(win_h > 0)) return false;

  if (fresh_frame) {
    for (const LineRef& line : order) {
      auto y = layout.find(line.uid());
      if (y == layout.end() || !drawn(*line.item)) continue;
      scroll = y->second - (rendered_y(*line.item) - win_top);
      break;
    }
  }
  scroll = std::max(0.0, std::min(scroll, std::max(total - win_h, 0.0)));
  const double window_top = scroll, window_bottom = scroll + win_h;

  const double margin = edge_margin * win_h;
  if (!changed && covered && (window_top >= covered->first + margin || covered->first <= 0) &&
      (window_bottom <= covered->second - margin || covered->second >= total)) {
    children_key = key;
    return false;
  }
  const double over = overscan * win_h;
  apply(window_top - over, window_bottom + over);
  layout_frame = static_cast<std::int64_t>(frame_count);
  children_key = uids_of(c->children());
  return true;
}

void VirtualList::apply(double lo, double hi) {
  auto c = container();
  if (!c) return;
  Wanted want = wanted(std::max(lo, 0.0), hi);
  std::unordered_map<std::uint64_t, LineRef> next;
  next.reserve(want.lines.size());
  for (const auto& w : want.lines) next.emplace(w.line.uid(), w.line);
  std::vector<LineRef> changed;

  for (const auto& [uid, ref] : drawn_lines) {
    if (next.contains(uid)) continue;
    ref.line->in_view_ = false;
    set_drawn(*ref.item, false);
    changed.push_back(ref);
  }
  const auto take_out = [&](const LineRef& ref) {
    if (next.contains(ref.uid()) || !ref.line->in_view_) return;
    ref.line->in_view_ = false;
    if (ref.line->shown_) {
      set_drawn(*ref.item, false);
      changed.push_back(ref);
    }
  };
  for (const auto& block : covered ? fresh : blocks) {
    take_out(block->item);
    for (const auto& row : block->rows) take_out(row);
  }
  for (const auto& w : want.lines) {
    const LineRef& ref = w.line;
    if (drawn_lines.contains(ref.uid()) && ref.line->in_view_) continue;
    ref.line->in_view_ = true;
    set_drawn(*ref.item, ref.line->shown_);
    changed.push_back(ref);
  }
  drawn_lines = std::move(next);

  for (const auto& overlay : overlays) {
    auto anchor = dynamic_cast<const Overlay&>(*overlay).virtual_anchor.lock();
    set_drawn(*overlay, anchor && anchor->parent() && drawn(*anchor));
  }
  follow_tooltips(changed);

  layout.clear();
  used_pitch.clear();
  order.clear();
  for (const auto& w : want.lines) {
    layout[w.line.uid()] = w.y;
    used_pitch[w.line.uid()] = w.pitch;
    order.push_back(w.line);
  }

  const double first_y = want.lines.empty() ? total : want.lines.front().y;
  place(SpacerKind::top, first_y, *c);
  gaps[SpacerKind::top] = {first_y, want.lines.empty() ? nullptr : want.lines.front().line.item};

  if (want.inner) {
    const auto& [block, gap] = *want.inner;
    place(SpacerKind::inner, gap, *block->item.item);
    std::shared_ptr<Item> row;
    if (block->row_pitch != 0) {
      const auto index = static_cast<std::size_t>(std::lround(gap / block->row_pitch));
      if (index < block->rows.size()) row = block->rows[index].item;
    }
    gaps[SpacerKind::inner] = {gap, row};
  } else {
    if (inner) set_drawn(*inner, false);
    gaps.erase(SpacerKind::inner);
  }

  const double end = want.lines.empty() ? total : want.lines.back().y + want.lines.back().pitch;
  place(SpacerKind::bottom, total - end, *c, true);
  covered = std::pair{std::max(lo, 0.0), std::min(hi, total)};
}

void VirtualList::observe() {
  if (order.empty()) return;
  bool relayout_wanted = false;
  const auto& lay = layout;
  std::unordered_map<std::uint64_t, double> pos;
  // The distances measured for each line type in this frame. A type is learned only when its
  // pairs agree and the value is news: pairs that disagree (lines of one type drawn at
  // different heights) would otherwise teach each other's value in turn, frame after frame.
  struct Measured {
    double expected = 0, lo = 0, hi = 0, last = 0;
  };
  std::unordered_map<std::type_index, Measured> measured_by_type;
  try {
    struct Prev {
      const LineRef* line = nullptr;  // none: the chain is broken
      double y = 0, vy = 0;
    } prev;
    const std::size_t n = std::min<std::size_t>(order.size(), 64);
    for (std::size_t i = 0; i < n; ++i) {
      const LineRef& item = order[i];
      if (!drawn(*item.item)) {
        prev = {};
        continue;
      }
      const double vy = rendered_y(*item.item);
      pos[item.uid()] = vy;
      const double y = lay.at(item.uid());
      if (prev.line) {
        auto used = used_pitch.find(prev.line->uid());
        const double expected = used == used_pitch.end() ? 0.0 : used->second;
        const double measured = vy - prev.vy;
        if (std::abs(y - prev.y - expected) < 0.01 && measured > 0 && measured <= 3 * expected) {
          const Item& line_item = *prev.line->item;
          const auto [entry, first] = measured_by_type.try_emplace(
              std::type_index(typeid(line_item)), Measured{expected, measured, measured, measured});
          Measured& m = entry->second;
          if (!first)
            m = {m.expected, std::min(m.lo, measured), std::max(m.hi, measured), measured};
        }
      }
      prev = {&item, y, vy};
    }
    for (const auto& [type, m] : measured_by_type) {
      if (m.hi - m.lo > 0.5 || std::abs(m.last - m.expected) <= 0.5) continue;
      const auto known = pitch.find(type);
      if (known != pitch.end() && std::abs(known->second - m.last) <= 0.5) continue;
      pitch[type] = m.last;
      relayout_wanted = true;
    }

    if (top && drawn(*top)) {
      const auto units = sp_units.find(SpacerKind::top);
      if (units != sp_units.end() && units->second > 20) {
        const double measured = top->state().rect.height() / units->second;
        if (measured > 0 && std::abs(measured - scale()) > 0.01) {
          measured_scale = measured;
          needs_layout = true;
        }
      }
    }

    for (SpacerKind kind : {SpacerKind::top, SpacerKind::inner}) {
      auto entry = gaps.find(kind);
      if (entry == gaps.end()) continue;
      const auto& [gap, after] = entry->second;
      const auto& sp = spacer_field(kind);
      if (gap < 0.5 || !sp || !after || !drawn(*sp) || !drawn(*after) ||
          after->parent() != sp->parent())
        continue;
      auto known = pos.find(after->uid());
      const double vy = known != pos.end() ? known->second : rendered_y(*after);
      // Where the gap starts: the top spacer starts the content; the inner one follows its
      // header, one header pitch below the header's top.
      double start = rendered_y(*sp);
      if (kind == SpacerKind::inner) {
        const Item& header = *sp->parent();
        start = rendered_y(header) + used_pitch.at(header.uid());
      }
      const double err = vy - start - gap;
      const double off = sp_off[kind].value_or(0.0) + err;
      if (std::abs(err) > 0.5 && std::abs(off) < 32 * scale()) {
        sp_off[kind] = off;
        needs_layout = true;
      }
    }
  } catch (const std::exception&) {
    return;  // an item that can no longer report its place ends the observation
  }
  if (relayout_wanted) needs_layout = true;
}

bool VirtualList::deactivate() {
  if (!active && drawn_lines.empty()) return false;
  for (const auto& [uid, block] : cache) {
    const auto restore = [](const LineRef& ref) {
      if (ref.line->in_view_) return;
      ref.line->in_view_ = true;
      set_drawn(*ref.item, ref.line->shown_);
    };
    restore(block->item);
    for (const auto& row : block->rows) restore(row);
  }
  for (const auto* sp : {&top, &inner, &bottom})
    if (*sp) set_drawn(**sp, false);
  for (const auto& overlay : overlays) set_drawn(*overlay, true);
  for (const auto& tip : tips) set_drawn(*tip, true);
  for (const auto& [uid, block] : cache)
    for (const auto& tip : tooltip_children(*block->item.item)) set_drawn(*tip, true);
  drawn_lines.clear();
  layout.clear();
  order.clear();
  covered.reset();
  active = false;
  return true;
}

void VirtualList::follow_tooltips(const std::vector<LineRef>& items) {
  if (items.empty()) return;
  if (!tip_map) tip_map = tips_by_target(tips);
  for (const LineRef& ref : items) {
    const std::vector<std::shared_ptr<Tooltip>>* found = nullptr;
    if (auto hit = tip_map->find(ref.uid()); hit != tip_map->end()) found = &hit->second;
    if (!found && nested && ref.item->parent()) {
      if (auto owner = cache.find(ref.item->parent()->uid()); owner != cache.end()) {
        Block& block = *owner->second;
        if (!block.tips) block.tips = tips_by_target(tooltip_children(*block.item.item));
        if (auto hit = block.tips->find(ref.uid()); hit != block.tips->end()) found = &hit->second;
      }
    }
    if (!found) continue;
    const bool want = drawn(*ref.item);
    for (const auto& tip : *found) set_drawn(*tip, want);
  }
}

}  // namespace trazzo::gui
