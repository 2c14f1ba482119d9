// The live document's plotted series and the series items that show them.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "commands/identity.hpp"
#include "core/app_context.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

// A record of what a series item holds.
document::Series record_of(const plot::PlotSeries& item) {
  document::Series series;
  series.label = item.label();
  series.enabled = item.enabled();
  if (const auto record = series_record(item)) {
    if (!record->display_name.empty()) series.display_name = record->display_name;
    series.series_type = std::string(series_type_key(record->series_type));
    series.y_axis2 = record->y_axis2;
    series.transforms = transforms::factors_json(record->transform_values);
    if (!record->column_orig.empty()) series.column = record->column_orig;
    series.use_timestamp = record->use_timestamp;
    series.datetime_offset = record->datetime_offset;
    series.link_x_files = record->link_x_files;
  }
  series.file = file_of_row(item);
  return series;
}

struct SeriesBinder {
  // The record of each item id that had one, and the item of each record.
  std::unordered_map<commands::ItemId, Id> records;
  std::unordered_map<Id, std::weak_ptr<plot::PlotSeries>> items;
  // Items that handed their records on, until they leave their cells.
  std::unordered_map<commands::ItemId, std::weak_ptr<const plot::PlotSeries>> leaving;
  core::Subscription contents;
  core::Subscription changes;
  // Set while the records follow what the items did, which the items need not be shown.
  bool following_items = false;

  struct Following {
    bool& flag;
    bool was = flag;
    explicit Following(bool& f) : flag(f) { flag = true; }
    ~Following() { flag = was; }
  };

  SeriesBinder() {
    contents = core::app().events().subscribe<PlotContentChanged>([](const PlotContentChanged& e) {
      if (auto* cell = dynamic_cast<PlotCell*>(&e.cell)) sync_series_records(*cell);
    });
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
        items.erase(removed->series);
      else if (const auto* moved = std::get_if<document::SeriesMoved>(&change))
        show_place(*moved);
      else
        show_state(change);
    });
  }

  // The record an item holds; 0 for none. Forgets an item whose record is gone.
  Id record_for(const plot::PlotSeries& item) {
    const auto it = records.find(item.uid());
    if (it == records.end()) return 0;
    if (live_document().holds_series(it->second)) return it->second;
    records.erase(it);
    return 0;
  }

  // Whether an item handed its record on and is about to leave its cell.
  bool leaving_cell(const plot::PlotSeries& item) {
    std::erase_if(leaving, [](const auto& entry) {
      const auto left = entry.second.lock();
      return !left || !cell_of(*left);
    });
    return leaving.contains(item.uid());
  }

  void sync(PlotCell& cell) {
    const Following following(following_items);
    auto& model = live_document();
    const Id cell_uid = cell.record_uid();
    if (!model.holds_cell(cell_uid)) return;
    std::vector<Id> order;
    for (const auto& item : plot_lines(cell)) {
      if (leaving_cell(*item)) continue;
      Id uid = record_for(*item);
      if (!uid) uid = model.add_series(cell_uid, record_of(*item), order.size());
      records[item->uid()] = uid;
      items[uid] = item;
      item->legend_toggle = show_from_legend;
      order.push_back(uid);
    }
    std::vector<Id> gone;
    for (const document::Series& series : model.cell(cell_uid).series)
      if (std::ranges::find(order, series.uid) == order.end()) gone.push_back(series.uid);
    for (Id uid : gone) model.remove_series(uid);
    // The records stand in the order of the items, a record of another cell moving here.
    for (std::size_t slot = 0; slot < order.size(); ++slot) {
      const auto& held = model.cell(cell_uid).series;
      if (slot >= held.size() || held[slot].uid != order[slot])
        model.move_series(order[slot], cell_uid, slot);
    }
  }

  void give_back(plot::PlotSeries& item, document::Series saved) {
    auto* cell = cell_of(item);
    const Id given = cell ? series_record_uid(item) : 0;
    auto& model = live_document();
    if (!given || model.holds_series(saved.uid)) return;
    const auto& held = model.cell(cell->record_uid()).series;
    const auto slot = static_cast<std::size_t>(
        std::ranges::find(held, given, &document::Series::uid) - held.begin());
    model.remove_series(given);
    const Id uid = model.add_series(cell->record_uid(), std::move(saved), slot);
    records[item.uid()] = uid;
    items[uid] = std::static_pointer_cast<plot::PlotSeries>(item.shared_from_this());
    // The rebuilt item shows what the record held, hidden or not.
    item.set_enabled(model.series(uid).enabled);
  }

  // `to` takes the place of `from`, and with it its record, which takes what `to` is made with
  // (its type, its transform factors) and moves to `to`'s cell.
  void hand_over(const plot::PlotSeries& from, plot::PlotSeries& to, PlotCell& cell) {
    const Id uid = series_record_uid(from);
    if (!uid) return;
    const Following following(following_items);
    auto& model = live_document();
    records.erase(from.uid());
    records[to.uid()] = uid;
    items[uid] = std::static_pointer_cast<plot::PlotSeries>(to.shared_from_this());
    leaving[from.uid()] = std::static_pointer_cast<const plot::PlotSeries>(from.shared_from_this());
    if (model.cell_of_series(uid) != cell.record_uid())
      model.move_series(uid, cell.record_uid(), static_cast<std::size_t>(-1));
    const document::Series made = record_of(to);
    const document::Series& held = model.series(uid);
    if (held.series_type != made.series_type) model.set_series_type(uid, made.series_type);
    if (held.transforms != made.transforms) model.set_series_transform(uid, *made.transforms);
  }

  // A record moved within its cell: its item takes the same slot among the cell's series. Up, it
  // goes in front of the series now after it; down, the series it passed go in front of it, so
  // that what is drawn with each series (its bands) stays with it.
  void show_place(const document::SeriesMoved& moved) {
    if (following_items || moved.cell != moved.from) return;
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
    else if (const auto* read = std::get_if<document::SeriesColumnChanged>(&change))
      show_on_item(read->series, [](PlotTab&, plot::PlotSeries& item, const document::Series& r) {
        if (const auto record = series_record(item)) record->column_orig = r.column.value_or("");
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
    show_on_item(uid, [](PlotTab& tab, plot::PlotSeries& item, const document::Series& record) {
      show_series_name(tab, item, document::display_name_of(record));
    });
  }
  static void show_axis(Id uid) {
    show_on_item(uid, [](PlotTab& tab, plot::PlotSeries& item, const document::Series& record) {
      show_series_axis(tab, item, record.y_axis2);
    });
  }
  // A type change rebuilds the item, which keeps the record (see hand_over).
  static void show_type(Id uid) {
    show_on_item(uid, [](PlotTab& tab, plot::PlotSeries& item, const document::Series& record) {
      const auto type = parse_series_type(record.series_type);
      if (type && *type != series_type_of(item)) set_line_series_type(tab, item, *type);
    });
  }
  static void show_transform(Id uid) {
    show_on_item(uid, [](PlotTab& tab, plot::PlotSeries& item, const document::Series& record) {
      tab.transform_manager().show_transform_values(
          item, transforms::values_of(record.transforms.value_or(document::Json::object())));
    });
  }
};

SeriesBinder& series_binder() {
  // Never destroyed, as the binder of tabs and cells.
  static SeriesBinder& one = *new SeriesBinder;
  return one;
}

}  // namespace

void sync_series_records(PlotCell& cell) { series_binder().sync(cell); }

void hand_over_series_record(const plot::PlotSeries& from, plot::PlotSeries& to, PlotCell& cell) {
  series_binder().hand_over(from, to, cell);
}

document::Id series_record_uid(const plot::PlotSeries& item) {
  auto* cell = cell_of(item);
  if (!cell) return 0;
  auto& binder = series_binder();
  binder.sync(*cell);
  const auto it = binder.records.find(item.uid());
  return it == binder.records.end() ? 0 : it->second;
}

std::shared_ptr<plot::PlotSeries> bound_series(document::Id uid) {
  const auto& items = series_binder().items;
  const auto it = items.find(uid);
  auto item = it == items.end() ? nullptr : it->second.lock();
  return item && live_document().holds_series(uid) ? item : nullptr;
}

void give_back_series_record(plot::PlotSeries& item, document::Series saved) {
  series_binder().give_back(item, std::move(saved));
}

void read_series_column(const plot::PlotSeries& item, const std::string& column) {
  if (const document::Id uid = series_record_uid(item))
    live_document().set_series_column(uid, column);
  else if (const auto record = series_record(item))
    record->column_orig = column;
}

}  // namespace trazzo::plotting
