// The live document's plotted series and the series items that show them.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "commands/identity.hpp"
#include "core/app_context.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"
#include "plotting/series/series_items.hpp"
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
  }
  return series;
}

struct SeriesBinder {
  // The record of each item id that had one, and the item of each record.
  std::unordered_map<commands::ItemId, Id> records;
  std::unordered_map<Id, std::weak_ptr<plot::PlotSeries>> items;
  core::Subscription contents;
  core::Subscription changes;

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
      else if (const auto* removed = std::get_if<document::SeriesRemoved>(&change))
        items.erase(removed->series);
    });
  }

  // Whether the record's item still stands on a cell.
  bool placed(Id uid) const {
    const auto it = items.find(uid);
    const auto item = it == items.end() ? nullptr : it->second.lock();
    return item && cell_of(*item);
  }

  // The record an item keeps: its own, or that of the item whose place it took. Forgets the
  // item ids whose records are gone.
  Id record_for(const plot::PlotSeries& item) {
    const auto& model = live_document();
    if (const auto it = records.find(item.uid()); it != records.end()) {
      if (model.holds_series(it->second)) return it->second;
      records.erase(it);
    }
    for (auto it = records.begin(); it != records.end();) {
      if (!model.holds_series(it->second)) {
        it = records.erase(it);
      } else if (commands::current(it->first) == item.uid() && !placed(it->second)) {
        const Id uid = it->second;
        records.erase(it);
        return uid;
      } else {
        ++it;
      }
    }
    return 0;
  }

  void sync(PlotCell& cell) {
    auto& model = live_document();
    const Id cell_uid = cell.record_uid();
    if (!model.holds_cell(cell_uid)) return;
    const auto lines = plot_lines(cell);
    std::vector<Id> kept;
    for (std::size_t slot = 0; slot < lines.size(); ++slot) {
      const auto& item = lines[slot];
      Id uid = record_for(*item);
      if (uid && model.cell_of_series(uid) != cell_uid) {
        // Moved here from another cell: the record goes along.
        document::Series moved = model.series(uid);
        model.remove_series(uid);
        model.add_series(cell_uid, std::move(moved), slot);
      } else if (!uid) {
        uid = model.add_series(cell_uid, record_of(*item), slot);
      }
      // A type change rebuilds the item, which keeps the record: the record takes its type.
      if (const std::string type(series_type_key(series_type_of(*item)));
          model.series(uid).series_type != type)
        model.set_series_type(uid, type);
      records[item->uid()] = uid;
      items[uid] = item;
      kept.push_back(uid);
    }
    std::vector<Id> gone;
    for (const document::Series& series : model.cell(cell_uid).series)
      if (std::ranges::find(kept, series.uid) == kept.end()) gone.push_back(series.uid);
    for (Id uid : gone) model.remove_series(uid);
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

}  // namespace trazzo::plotting
