// The live document's plotted series and the series items that show them.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "commands/identity.hpp"
#include "core/logging.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

// A record of what a series item holds.
document::Series record_of(const plot::PlotSeries& item) {
  document::Series series;
  series.label = item.label();
  series.enabled = item.enabled();
  series.series_type = series_type_of(item);
  series.y_axis2 = item.y_axis == plot::AxisSlot::Y2;
  // An item with draw data draws with the identity factors until its record gives others.
  if (draw_data_of(item)) series.transforms = TransformValues{};
  return series;
}

// The item of a record the document no longer holds, off its cell with what it holds, kept so
// that the record given back shows the very same item again.
struct ParkedSeries {
  std::shared_ptr<plot::PlotSeries> item;
  BandList bands;
  std::weak_ptr<gui::Item> follower;  // the child after it on its cell when it was taken off
  bool shown_before = false;          // false for an item a drop drew, never on a cell yet
};

struct SeriesBinder {
  // The item of each record (bound_items().series); the item's draw cache names the record back
  // (SeriesDrawData::record).
  BoundItems& items = bound_items();
  // The parked items by their records' uids, for as long as whoever removed the record holds
  // them (claim_parked_series); until then the binder holds them (BoundItems::unclaimed_series).
  std::unordered_map<Id, std::weak_ptr<ParkedSeries>> parked;
  core::Subscription changes;

  SeriesBinder() {
    changes = live_document().subscribe([this](const document::Change& change) {
      if (const auto* renamed = std::get_if<document::SeriesRenamed>(&change))
        show_name(renamed->series);
      else if (const auto* moved = std::get_if<document::SeriesAxisChanged>(&change))
        show_axis(moved->series);
      else if (const auto* transformed = std::get_if<document::SeriesTransformed>(&change))
        show_transform(transformed->series);
      else if (const auto* retyped = std::get_if<document::SeriesTypeChanged>(&change))
        show_type(retyped->series);
      else if (const auto* removed = std::get_if<document::SeriesRemoved>(&change))
        show_removed(removed->series);
      else if (const auto* added = std::get_if<document::SeriesAdded>(&change))
        show_added(*added);
      else if (const auto* moved = std::get_if<document::SeriesMoved>(&change))
        moved->cell == moved->from ? show_place(*moved) : show_other_cell(*moved);
      else
        show_state(change);
    });
  }

  // The item a record is bound to, while it lives.
  std::shared_ptr<plot::PlotSeries> item_of(Id uid) const {
    const auto it = items.series.find(uid);
    return it == items.series.end() ? nullptr : it->second.lock();
  }

  void bind(Id uid, const std::shared_ptr<plot::PlotSeries>& item) {
    if (const auto drawn = draw_data_of(*item)) drawn->record = uid;
    items.series[uid] = item;
    item->legend_toggle = show_from_legend;
  }

  void park(Id uid, std::shared_ptr<ParkedSeries> entry) {
    // Items whose holders let them go are gone for good.
    std::erase_if(parked, [](const auto& held) { return held.second.expired(); });
    parked[uid] = entry;
    items.unclaimed_series[uid] = std::move(entry);
  }

  // The parked item of a record given back, no longer parked; null for none.
  std::shared_ptr<ParkedSeries> unpark(Id uid) {
    const auto it = parked.find(uid);
    if (it == parked.end()) return nullptr;
    auto entry = it->second.lock();
    parked.erase(it);
    items.unclaimed_series.erase(uid);
    return entry;
  }

  // A removed record takes its item off its cell, with its bands, and parks it.
  void show_removed(Id uid) {
    const auto item = item_of(uid);
    items.series.erase(uid);
    auto* cell = item ? cell_of(*item) : nullptr;
    if (!cell) return;
    auto entry = std::make_shared<ParkedSeries>();
    entry->item = item;
    entry->shown_before = true;
    entry->bands = take_bands(bands_around(*cell, uid));
    const auto& children = cell->children();
    const auto at = std::ranges::find(children, item);
    if (at != children.end() && std::next(at) != children.end()) entry->follower = *std::next(at);
    item->remove();
    park(uid, std::move(entry));
    notify_content_changed(*cell);
    sync_secondary_y_axis(*cell);
    gui::ui::wake();
  }

  // The position of a child among its cell's children; none when it is not there.
  static std::ptrdiff_t place_of(const PlotCell& cell, const gui::Item* child) {
    return child && child->parent() == &cell ? gui::place_among_siblings(*child) : -1;
  }

  // Attaches a record's item on its cell in the record's slot: before the child that followed
  // it when it was taken off, where that still stands between the items of the records around
  // it, else before the item of the next record on the cell, else last.
  void attach_in_slot(PlotCell& cell, const std::shared_ptr<plot::PlotSeries>& item, Id uid,
                      const std::shared_ptr<gui::Item>& follower) {
    const auto& held = live_document().cell(cell.record_uid()).series;
    // Searched from the end: a record is mostly added last.
    std::size_t slot = held.size();
    for (std::size_t i = held.size(); i-- > 0;)
      if (held[i].uid == uid) {
        slot = i;
        break;
      }
    const auto on_cell = [&](std::size_t i) {
      auto shown = i < held.size() && i != slot ? item_of(held[i].uid) : nullptr;
      return shown && cell_of(*shown) == &cell ? shown : nullptr;
    };
    std::shared_ptr<plot::PlotSeries> before, after;
    for (std::size_t i = slot; i-- > 0 && !before;) before = on_cell(i);
    for (std::size_t i = slot + 1; i < held.size() && !after; ++i) after = on_cell(i);
    const auto at = follower ? place_of(cell, follower.get()) : -1;
    const bool follower_fits = at >= 0 && (!before || place_of(cell, before.get()) < at) &&
                               (!after || at <= place_of(cell, after.get()));
    if (follower_fits)
      cell.attach_before(item, *follower);
    else if (after)
      cell.attach_before(item, *after);
    else
      cell.attach(item);
  }

  // A record added with a parked item shows that item again in its slot, with its bands.
  void show_added(const document::SeriesAdded& added) {
    const auto entry = unpark(added.series);
    auto* cell = bound_cell(added.cell);
    if (!cell) return;
    if (!entry) return show_new(*cell, added.series);
    const auto& item = entry->item;
    bind(added.series, item);
    attach_in_slot(*cell, item, added.series, entry->follower.lock());
    // A drop's new item is all it shows; the drop sees to the cell once for all its items.
    if (!entry->shown_before) return;
    item->set_enabled(live_document().series(added.series).enabled);
    restore_bands(*item, entry->bands);
    sync_secondary_y_axis(*cell);
    notify_content_changed(*cell);
    gui::ui::wake();
  }

  // A record added with the data it draws and no item gets an item of its own, drawing that
  // data, in its slot. Whoever adds such records sees to the cell once for all of them, as a
  // drop does. The record takes the X factors and "Link files" flag its item took from its
  // file's linked series.
  void show_new(PlotCell& cell, Id uid) {
    auto& model = live_document();
    document::Series shown = model.series(uid);
    if (!shown.cached) return;
    std::shared_ptr<plot::PlotSeries> item;
    try {
      item = make_record_line(cell, shown, shown.cached);
    } catch (const std::exception& e) {
      core::error_logger().error("Failed to recreate series: {}", e.what());
      return;
    }
    take_linked_factors(uid, shown);
    bind(uid, item);
    attach_in_slot(cell, item, uid, nullptr);
    settle_plot_line(cell, *item);
    gui::ui::wake();
  }

  // The X factors and "Link files" flag an item made for record `uid` took from its file's
  // linked series (`shown`, the record it was made from), into the record. Taken before the
  // item is bound, so that it derives its data once, as it settles.
  static void take_linked_factors(Id uid, const document::Series& shown) {
    auto& model = live_document();
    const TransformValues factors = shown.transforms.value_or(TransformValues{});
    if (factors != model.series(uid).transforms.value_or(TransformValues{}))
      model.set_series_transform(uid, factors);
    if (shown.link_x_files != model.series(uid).link_x_files)
      model.link_series_files(uid, shown.link_x_files);
  }

  // The item of a record the document holds with the data it draws and that no item shows yet
  // (a loaded tab's, its cells made for the first time), attached after the cell's items: the
  // records are shown in their order, each after those before it.
  bool show_held(PlotCell& cell, Id uid) {
    document::Series shown = live_document().series(uid);
    if (!shown.cached || item_of(uid)) return false;
    auto item = make_record_line(cell, shown, draw_data_for_item(shown));
    take_linked_factors(uid, shown);
    bind(uid, item);
    live_document().release_series_data(uid);
    cell.attach(item);
    settle_plot_line(cell, *item);
    return true;
  }

  // A record moved to another cell: its item is rebuilt there with its bands, in the record's
  // slot, and its id forwarded to the new item, which takes the record (hand_over).
  void show_other_cell(const document::SeriesMoved& moved) {
    const auto item = bound_series(moved.series);
    auto* source = item ? cell_of(*item) : nullptr;
    auto* target = bound_cell(moved.cell);
    // A record no item showed yet (one of a tab not shown) gets its item on the cell it joins.
    if (!item && target) {
      show_held(*target, moved.series);
      return;
    }
    if (!source || !target || source == target) return;
    auto& target_tab = target->plot_tab();
    const bool had_series = is_other_series_in_plot(target_tab);
    const commands::ItemId old_id = item->uid();
    auto rebuilt = move_series_between_plots(*item, *target, had_series);
    if (!rebuilt) return;
    commands::forward(old_id, rebuilt->uid());
    const auto& held = live_document().cell(moved.cell).series;
    if (!held.empty() && held.back().uid != moved.series) {
      // Back in its slot (an undone move), and its bands where they stood on this cell.
      attach_in_slot(*target, rebuilt, moved.series, nullptr);
      place_bands(*rebuilt, confidence_bands_of(*rebuilt));
    }
  }

  // A record moved within its cell: its item takes the same slot among the cell's series. Up, it
  // goes in front of the series now after it; down, the series it passed go in front of it, so
  // that what is drawn with each series (its bands) stays with it.
  void show_place(const document::SeriesMoved& moved) {
    if (moved.cell != moved.from) return;
    const auto item = bound_series(moved.series);
    auto* cell = item ? cell_of(*item) : nullptr;
    if (!cell || cell->record_uid() != moved.cell) return;
    const auto& held = live_document().cell(moved.cell).series;
    const auto to = static_cast<std::size_t>(
        std::ranges::find(held, moved.series, &document::Series::uid) - held.begin());
    const auto lines = plot_lines(*cell);
    const auto from = static_cast<std::size_t>(std::ranges::find(lines, item) - lines.begin());
    if (from == lines.size() || to >= lines.size() || from == to) return;
    if (to < from) {
      cell->attach_before(item, *lines[to]);
    } else {
      for (std::size_t i = from + 1; i <= to; ++i) cell->attach_before(lines[i], *item);
    }
    after_reorder(*cell);
  }

  // A click on a legend entry shows or hides the item's record.
  static void show_from_legend(plot::PlotSeries& item, bool shown) {
    if (const Id uid = series_record_uid(item))
      live_document().show_series(uid, shown);
    else
      item.set_enabled(shown);
  }

  // The changes of what a series item shows besides its name, axis, type and transform.
  static void show_state(const document::Change& change) {
    if (const auto* shown = std::get_if<document::SeriesShown>(&change))
      show_on_item(shown->series, [](PlotTab&, plot::PlotSeries& item, const document::Series& r) {
        item.set_enabled(r.enabled);
        gui::ui::wake();
      });
    else if (const auto* linked = std::get_if<document::SeriesFilesLinked>(&change))
      show_on_item(linked->series, [](PlotTab&, plot::PlotSeries& item, const document::Series& r) {
        transforms::TransformManager::show_link_files(item, r.link_x_files);
      });
  }

  // Shows a record's value on its item, when that stands on a cell.
  template <class Show>
  static void show_on_item(Id uid, Show&& show) {
    const auto item = bound_series(uid);
    if (auto* cell = item ? cell_of(*item) : nullptr)
      show(cell->plot_tab(), *item, live_document().series(uid));
  }
  static void show_name(Id uid) {
    show_on_item(uid, [](PlotTab&, plot::PlotSeries& item, const document::Series& record) {
      show_series_name(item, document::display_name_of(record));
    });
  }
  static void show_axis(Id uid) {
    show_on_item(uid, [](PlotTab&, plot::PlotSeries& item, const document::Series& record) {
      show_series_axis(item, record.y_axis2);
    });
  }
  // A type change rebuilds the item, which keeps the record (see hand_over).
  static void show_type(Id uid) {
    show_on_item(uid, [](PlotTab&, plot::PlotSeries& item, const document::Series& record) {
      if (record.series_type != series_type_of(item))
        set_line_series_type(item, record.series_type);
    });
  }
  static void show_transform(Id uid) {
    show_on_item(uid, [](PlotTab& tab, plot::PlotSeries& item, const document::Series& record) {
      tab.transform_manager().show_transform_values(item,
                                                    record.transforms.value_or(TransformValues{}));
    });
  }
};

SeriesBinder& series_binder() {
  // Never destroyed, as the binder of tabs and cells.
  static SeriesBinder& one = *new SeriesBinder;
  return one;
}

}  // namespace

void start_series_binder() { series_binder(); }

std::shared_ptr<SeriesDrawData> series_draw_data(document::Id uid) {
  const auto item = bound_series(uid);
  auto drawn = item ? draw_data_of(*item) : nullptr;
  return drawn && drawn->record == uid ? drawn : nullptr;
}

std::shared_ptr<SeriesDrawData> series_data_now(const document::Series& record) {
  if (auto drawn = series_draw_data(record.uid)) return drawn;
  return record.cached;
}

document::Id add_drawn_series(PlotCell& cell, const std::shared_ptr<plot::PlotSeries>& item) {
  return add_drawn_series(cell, item, record_of(*item));
}

bool show_held_series(PlotCell& cell, document::Id uid) {
  return series_binder().show_held(cell, uid);
}

document::Id add_drawn_series(PlotCell& cell, const std::shared_ptr<plot::PlotSeries>& item,
                              document::Series record) {
  auto& binder = series_binder();
  const document::Id uid = record.uid;
  auto entry = std::make_shared<ParkedSeries>();
  entry->item = item;
  binder.park(uid, std::move(entry));
  try {
    live_document().add_series(cell.record_uid(), std::move(record));
  } catch (...) {
    binder.unpark(uid);
    throw;
  }
  return uid;
}

}  // namespace trazzo::plotting
