#include "plotting/document_binder.hpp"

#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "core/app_context.hpp"
#include "plotting/markup_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

using document::Id;

// The live items by uid, and the one subscription that shows the document's changes on them.
struct Binder {
  std::unordered_map<Id, PlotTab*> tabs;
  std::unordered_map<Id, PlotCell*> cells;
  Id loose_book = 0;  // the record of the tabs that sit in no book (tests, tools)
  core::Subscription changes;

  Binder() {
    changes = live_document().subscribe([this](const document::Change& change) {
      std::visit([this](const auto& event) { show(event); }, change);
    });
  }

  template <class Event>
  void show(const Event& event) {
    if constexpr (requires { event.cell; }) {
      if constexpr (!std::is_same_v<Event, document::CellAdded> &&
                    !std::is_same_v<Event, document::CellRemoved>)
        if (auto* cell = bound_cell(event.cell)) show_cell(*cell, event);
    } else if constexpr (std::is_same_v<Event, document::TabRenamed> ||
                         std::is_same_v<Event, document::GridResized>) {
      if (auto* tab = bound_tab(event.tab)) show_tab(*tab, event);
    }
  }

  // A cell's markup records (markup_binder.cpp).
  void show(const document::MarkupAdded& e) { show_markup_change(e); }
  void show(const document::MarkupChanged& e) { show_markup_change(e); }
  void show(const document::MarkupRemoved& e) { show_markup_change(e); }

  static void show_cell(PlotCell& cell, const document::TitleChanged& e) {
    cell.set_label(document::title_of(live_document().cell(e.cell)));
  }
  static void show_cell(PlotCell& cell, const document::AxisLabelChanged& e) {
    cell.axis(axis_slot(e.axis)).label = document::axis_label(live_document().cell(e.cell), e.axis);
  }
  static void show_cell(PlotCell& cell, const document::LegendVisibilityChanged& e) {
    cell.plot_state().no_legend = !document::legend_visible(live_document().cell(e.cell));
  }
  static void show_tab(PlotTab& tab, const document::TabRenamed& e) {
    if (auto item = tab.tab()) item->set_label(live_document().tab(e.tab).name);
  }
  static void show_tab(PlotTab& tab, const document::GridResized& e) {
    const document::Grid& grid = *live_document().tab(e.tab).grid;
    tab.show_grid(grid.rows, grid.cols);
  }

  Id book_of_tab(PlotTab& tab) {
    auto item = tab.tab();
    if (auto book = item ? book_of(*item) : nullptr)
      if (const auto* data = book->data<BookTabData>(); data && data->record)
        return data->record->uid();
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

document::Model& live_document() { return core::app().services<document::Model>(); }

plot::AxisSlot axis_slot(document::Axis axis) {
  switch (axis) {
    case document::Axis::x:
      return plot::AxisSlot::X1;
    case document::Axis::y1:
      return plot::AxisSlot::Y1;
    case document::Axis::y2:
      break;
  }
  return plot::AxisSlot::Y2;
}

document::Axis labelled_axis(plot::AxisSlot slot) {
  switch (slot) {
    case plot::AxisSlot::X1:
      return document::Axis::x;
    case plot::AxisSlot::Y1:
      return document::Axis::y1;
    case plot::AxisSlot::Y2:
      return document::Axis::y2;
    default:
      throw std::invalid_argument("A cell labels only its X1, Y1 and Y2 axes");
  }
}

BookRecord::BookRecord() {
  binder();
  uid_ = live_document().add_book({});
}

BookRecord::~BookRecord() {
  if (live_document().holds_book(uid_)) live_document().remove_book(uid_);
}

document::Id bind_tab(PlotTab& tab) {
  auto& b = binder();
  document::Tab record;
  if (auto item = tab.tab()) record.name = item->label();
  record.grid.emplace();
  const Id uid = live_document().add_tab(b.book_of_tab(tab), std::move(record));
  b.tabs[uid] = &tab;
  return uid;
}

void unbind_tab(document::Id uid) {
  auto& b = binder();
  b.tabs.erase(uid);
  auto& model = live_document();
  if (!model.holds_tab(uid)) return;
  for (const document::Cell& cell : model.tab(uid).grid->plots) {
    b.cells.erase(cell.uid);
    forget_markup_items(cell.uid);
  }
  model.remove_tab(uid);
}

document::Id bind_cell(PlotCell& cell, document::Id tab) {
  auto& b = binder();
  document::Cell record;
  record.index = static_cast<int>(live_document().tab(tab).grid->plots.size());
  record.title = cell.label();
  record.x_axis_label = cell.axis(plot::AxisSlot::X1).label;
  record.y_axis_label = cell.axis(plot::AxisSlot::Y1).label;
  record.y_axis2_label = cell.axis(plot::AxisSlot::Y2).label;
  record.legend.emplace().visible = !cell.plot_state().no_legend;
  const Id uid = live_document().add_cell(tab, std::move(record));
  b.cells[uid] = &cell;
  return uid;
}

void unbind_cell(document::Id uid) {
  binder().cells.erase(uid);
  forget_markup_items(uid);
  if (live_document().holds_cell(uid)) live_document().remove_cell(uid);
}

void complete_tab_record(document::Id tab) {
  if (auto* item = bound_tab(tab)) item->plot_list();
}

PlotTab* bound_tab(document::Id uid) {
  const auto& tabs = binder().tabs;
  const auto it = tabs.find(uid);
  return it == tabs.end() ? nullptr : it->second;
}

PlotCell* bound_cell(document::Id uid) {
  const auto& cells = binder().cells;
  const auto it = cells.find(uid);
  return it == cells.end() ? nullptr : it->second;
}

}  // namespace trazzo::plotting
