#include "plotting/document_binder.hpp"

#include <type_traits>

#include "commands/bus.hpp"
#include "plot/plot_state.hpp"
#include "plot/record_axes.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/bands/band_binding.hpp"
#include "plotting/markup_binder.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series_reactions.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/template_marks.hpp"

namespace trazzo::plotting {
namespace {

using document::Axis;
using document::Id;

// The one subscription that shows the document's changes on the items it keeps by uid.
struct Binder {
  BoundItems& items = bound_items();
  Id loose_book = 0;  // the record of the tabs that sit in no book (tests, tools)
  core::Subscription changes;

  Binder() {
    changes = live_document().subscribe([this](const document::Change& change) {
      std::visit([this](const auto& event) { show(event); }, change);
    });
    watch_template_edits();
    watch_series_changes();
    PlotTab::binding() = {bind_tab, adopt_tab, unbind_tab, cell_records};
    PlotCell::binding() = {adopt_cell, unbind_cell};
    start_series_binder();
  }

  template <class Event>
  void show(const Event& event) {
    if constexpr (document::is_series_change<Event>) {
      // The series binder (series_binder.cpp) shows these on the series items.
    } else if constexpr (requires { event.band; }) {
      show_band(event);
    } else if constexpr (requires { event.cell; }) {
      if constexpr (!std::is_same_v<Event, document::CellAdded> &&
                    !std::is_same_v<Event, document::CellRemoved>)
        if (auto* cell = bound_cell(event.cell)) show_cell(*cell, event);
    } else if constexpr (std::is_same_v<Event, document::TabRenamed> ||
                         std::is_same_v<Event, document::GridResized>) {
      if (auto* tab = bound_tab(event.tab)) show_tab(*tab, event);
    } else if constexpr (std::is_same_v<Event, document::BookRenamed>) {
      show_book_name(event.book);
    } else if constexpr (std::is_same_v<Event, document::TimeAxisChanged> ||
                         std::is_same_v<Event, document::GridRatiosChanged>) {
      if (auto* tab = bound_tab(event.tab)) show_tab_view(*tab, event);
    } else if constexpr (std::is_same_v<Event, document::TabMoved> ||
                         std::is_same_v<Event, document::BookMoved> ||
                         std::is_same_v<Event, document::TabAdded>) {
      show_structure(event);
    } else if constexpr (std::is_same_v<Event, document::BookAdded>) {
      show_structure(event);
    } else if constexpr (std::is_same_v<Event, document::BookRemoved>) {
      forget_tabs_of_book(event.book);
      show_structure(event);  // while the book's item is still bound
      items.books.erase(event.book);
      drop_removed_histories();
    } else if constexpr (std::is_same_v<Event, document::TabRemoved>) {
      show_structure(event);  // while the items are still bound
      items.tabs.erase(event.tab);
      drop_removed_histories();
    }
  }

  // A closed tab's undo history goes with its record (a book's tabs go with the book).
  static void drop_removed_histories() {
    commands::bus().drop_histories(
        [](commands::TabUid tab) { return !live_document().holds_tab(tab); });
  }

  // A cell's markup records (markup_binder.cpp).
  void show(const document::MarkupAdded& e) { show_markup_change(e); }
  void show(const document::MarkupChanged& e) { show_markup_change(e); }
  void show(const document::MarkupRemoved& e) { show_markup_change(e); }
  // A stored view was taken from what the cell or book shows (view_state.hpp): nothing to show.
  void show(const document::CellViewStored&) {}
  void show(const document::BookColorStored&) {}

  static void show_cell(PlotCell& cell, const document::TitleChanged& e) {
    cell.set_label(document::title_of(live_document().cell(e.cell)));
  }
  static void show_cell(PlotCell& cell, const document::AxisLabelChanged& e) {
    cell.axis(plot::axis_slot(e.axis)).label =
        document::axis_label(live_document().cell(e.cell), e.axis);
  }
  static void show_cell(PlotCell& cell, const document::LegendVisibilityChanged& e) {
    cell.plot_state().no_legend = !document::legend_visible(live_document().cell(e.cell));
  }
  static void show_cell(PlotCell& cell, const document::ModuleConfigured& e) {
    const document::Json& settings = document::module_settings(live_document().cell(e.cell));
    AnalysisValues values;
    for (const auto& key : e.keys) values.emplace_back(key, settings_value(settings.at(key)));
    analysis_host(cell).show_settings(values, e.results_table);
  }
  static void show_cell(PlotCell& cell, const document::ResultsTableShown& e) {
    analysis_host(cell).show_results_table(
        document::results_table_shown(live_document().cell(e.cell)));
  }
  static void show_tab(PlotTab& tab, const document::TabRenamed& e) {
    if (auto item = tab.tab()) item->set_label(live_document().tab(e.tab).name);
  }
  static void show_book_name(Id book) {
    if (auto item = bound_book(book)) item->set_label(live_document().book(book).name);
  }
  static void show_tab(PlotTab& tab, const document::GridResized& e) {
    const document::Grid& grid = *live_document().tab(e.tab).grid;
    tab.show_grid(grid.rows, grid.cols);
  }

  // The rest of the saved view: the legend's options, the time axis, the grid's ratios.
  static void show_cell(PlotCell& cell, const document::LegendOptionsChanged& e) {
    const document::LegendOptions o = document::legend_options(live_document().cell(e.cell));
    cell.plot_state().legend = {o.location, o.outside, o.horizontal, o.sorted};
  }
  static void show_tab_view(PlotTab& tab, const document::TimeAxisChanged& e) {
    tab.show_time_axis(document::time_axis_on(live_document().tab(e.tab)));
  }
  static void show_tab_view(PlotTab& tab, const document::GridRatiosChanged&) {
    tab.show_grid_ratios();
  }

  // The tab and cell items of a book whose record went hold no records any more, though
  // something may still hold the items.
  void forget_tabs_of_book(Id book) {
    const auto item = bound_book(book);
    const auto bar = item ? plot_tab_bar_of(*item) : nullptr;
    if (!bar) return;
    for (const auto& plot_tab : plot_tabs_in_bar(*bar)) {
      const auto widget = subplot_of(*plot_tab);
      if (!widget) continue;
      items.tabs.erase(widget->record_uid());
      for (const auto& cell : widget->built_cells()) {
        items.cells.erase(cell->record_uid());
        forget_markup_items(cell->record_uid());
      }
    }
  }

  // A new tab finds its book among the items above it; from then on its record knows it.
  Id book_of_tab(PlotTab& tab) {
    auto item = tab.tab();
    if (const Id uid = item ? book_above(*item) : 0) return uid;
    if (!live_document().holds_book(loose_book)) loose_book = live_document().add_book({});
    return loose_book;
  }
};

Binder& binder() {
  // Never destroyed: items that outlive the program's statics still unbind.
  static Binder& one = *new Binder;
  return one;
}

}  // namespace

void start_binders() { binder(); }

namespace {

const document::Json& module_defaults() {
  static const document::Json defaults = settings_json(AnalysisConfig().values());
  return defaults;
}

}  // namespace

document::AxisLimits new_cell_limits() {
  static const plot::PlotState fresh;
  const auto& x = fresh.axis(plot::AxisSlot::X1);
  const auto& y1 = fresh.axis(plot::AxisSlot::Y1);
  return {x.min(), x.max(), y1.min(), y1.max(), std::nullopt};
}

document::Cell made_cell_record(int index) {
  document::Cell record = new_cell_record(index);
  record.axis_limits = new_cell_limits();
  record.module.emplace().settings = module_defaults();
  return record;
}

document::Id bind_tab(PlotTab& tab) {
  auto& b = binder();
  auto item = tab.tab();
  document::Tab record = new_tab_record(item ? item->label() : std::string());
  const Id uid = record.uid;
  const Id book = b.book_of_tab(tab);
  // Bound before its record tells that it came, so that the binder makes no item for it.
  b.items.tabs[uid] = &tab;
  try {
    return live_document().add_tab(book, std::move(record));
  } catch (...) {
    b.items.tabs.erase(uid);
    throw;
  }
}

document::Id adopt_tab(PlotTab& tab, document::Id record) {
  if (!live_document().holds_tab(record))
    throw document::UnknownRecord(document::UnknownRecord::Kind::tab, record);
  binder().items.tabs[record] = &tab;
  return record;
}

void unbind_tab(document::Id uid) {
  auto& b = binder();
  b.items.tabs.erase(uid);
  auto& model = live_document();
  if (!model.holds_tab(uid)) return;
  for (const document::Cell& cell : model.tab(uid).grid->plots) {
    b.items.cells.erase(cell.uid);
    forget_markup_items(cell.uid);
  }
  model.remove_tab(uid);
}

std::vector<document::Id> cell_records(document::Id tab) {
  auto& model = live_document();
  for (auto held = model.tab(tab).grid->plots.size(); held < std::size_t{kCellCount}; ++held)
    model.add_cell(tab, new_cell_record(static_cast<int>(held)));
  std::vector<Id> uids;
  for (const document::Cell& cell : model.tab(tab).grid->plots) {
    if (uids.size() == std::size_t{kCellCount}) break;
    uids.push_back(cell.uid);
  }
  return uids;
}

document::Id adopt_cell(PlotCell& cell, document::Id record) {
  auto& model = live_document();
  if (!model.holds_cell(record))
    throw document::UnknownRecord(document::UnknownRecord::Kind::cell, record);
  // A new cell made for the first time starts its analysis module from the defaults, which its
  // record holds from then on (written before the cell is bound: the cell holds them already). A
  // cell its file held keeps what it held: the settings it holds none of read as the defaults.
  if (const document::Cell& held = model.cell(record);
      !held.written_before && (!held.module || !held.module->settings))
    model.configure_module(record, module_defaults());
  const document::Cell& shown = model.cell(record);
  cell.set_label(document::title_of(shown));
  for (const Axis axis : {Axis::x, Axis::y1, Axis::y2})
    cell.axis(plot::axis_slot(axis)).label = document::axis_label(shown, axis);
  const document::LegendOptions o = document::legend_options(shown);
  cell.plot_state().legend = {o.location, o.outside, o.horizontal, o.sorted};
  cell.plot_state().no_legend = !document::legend_visible(shown);
  binder().items.cells[record] = &cell;
  return record;
}

void unbind_cell(document::Id uid) {
  binder().items.cells.erase(uid);
  forget_markup_items(uid);
}

}  // namespace trazzo::plotting
