#include "plotting/series_reactions.hpp"

#include <set>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "commands/bus.hpp"
#include "core/event_bus.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/line_annotations.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

// What waits, by cell record uid: cells whose series changed since their colours were last
// maintained, cells whose crossing labels label series that changed axis, and cells whose tab
// wants a downsampling pass.
struct Pending {
  std::set<document::Id> colours;
  std::set<document::Id> labels;
  std::set<document::Id> passes;
  // The records a command removed, which an undo or a redo may give back. Removals outside
  // commands (a live reload) cannot come back, so they are not kept.
  std::unordered_set<document::Id> removed;
  core::Subscription changes;
};

Pending& pending() {
  static Pending one;
  return one;
}

// The crossing labels of the cell's lines were made in the colours its series had then (none
// yet, for series just brought by a load or a copy): they follow the series' colours.
void settle_colours(PlotCell& cell) {
  if (maintain_line_colours(cell)) update_crossing_labels(cell);
}

void settle_all() {
  auto& p = pending();
  const auto colours = std::exchange(p.colours, {});
  auto labels = std::exchange(p.labels, {});
  const auto passes = std::exchange(p.passes, {});
  for (const document::Id uid : colours)
    if (auto* cell = bound_cell(uid); cell && maintain_line_colours(*cell)) labels.insert(uid);
  // Made once per cell, in the series' colours and on their axes.
  for (const document::Id uid : labels)
    if (auto* cell = bound_cell(uid)) update_crossing_labels(*cell);
  std::set<PlotTab*> tabs;
  for (const document::Id uid : passes)
    if (auto* cell = bound_cell(uid)) tabs.insert(&cell->plot_tab());
  for (PlotTab* tab : tabs) force_downsample(*tab);
}

// The items follow the records only once the binder has heard the whole edit.
void wait_for_end_of_edit() {
  const auto& p = pending();
  if (p.colours.empty() && p.labels.empty() && p.passes.empty())
    gui::ui::post(settle_all, "series reactions");
}

void recolour(document::Id cell) {
  wait_for_end_of_edit();
  pending().colours.insert(cell);
}

// A series on another axis: the labels where lines cross it stand on its axis, and a
// horizontal line labels the series on its own axis.
void relabel(document::Id cell) {
  wait_for_end_of_edit();
  pending().labels.insert(cell);
}

// A series drawn anew (another type, another cell, given back) draws what a pass over its
// tab's view writes; a new series' first drawing is its maker's, as is a pass after it.
void redraw(document::Id cell) {
  wait_for_end_of_edit();
  pending().passes.insert(cell);
}

void hear(const document::Change& change) {
  std::visit(
      [](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        auto& removed = pending().removed;
        if constexpr (std::is_same_v<Event, document::SeriesAdded>) {
          recolour(event.cell);
          if (removed.erase(event.series)) redraw(event.cell);
        } else if constexpr (std::is_same_v<Event, document::SeriesRemoved>) {
          recolour(event.cell);
          if (commands::bus().running()) removed.insert(event.series);
        } else if constexpr (std::is_same_v<Event, document::SeriesTypeChanged>) {
          recolour(event.cell);
          redraw(event.cell);
        } else if constexpr (std::is_same_v<Event, document::SeriesRecoloured>) {
          recolour(event.cell);
        } else if constexpr (std::is_same_v<Event, document::SeriesAxisChanged>) {
          recolour(event.cell);
          relabel(event.cell);
        } else if constexpr (std::is_same_v<Event, document::SeriesMoved>) {
          recolour(event.cell);
          if (event.from != event.cell) {
            recolour(event.from);
            redraw(event.cell);
            redraw(event.from);
          }
        }
      },
      change);
}

// The cell's series take the colours that wait for them, if any, now: the cell is about to draw.
void settle_series_changes(PlotCell& cell) {
  if (!pending().colours.erase(cell.record_uid()) || !maintain_line_colours(cell)) return;
  // Its labels are made again once the frame is drawn.
  gui::ui::post(
      [uid = cell.record_uid()] {
        if (auto* later = bound_cell(uid)) update_crossing_labels(*later);
      },
      "series reactions");
}

}  // namespace

void watch_series_changes() {
  auto& p = pending();
  if (p.changes.active()) return;
  p.changes = live_document().subscribe(hear);
  PlotCell::before_drawing() = settle_series_changes;
  commands::bus().add_listener("series_reactions", [](commands::TabUid) { settle_all(); });
}

bool maintain_line_colours(PlotCell& cell) {
  const auto& source = core::app().services<SeriesServices>().series_colors;
  if (!source) return false;
  const auto palette = source();
  const bool changed = maintain_line_colours(cell, palette);
  recolour_bands(cell);
  // A frozen image holds the lines in the colours they had.
  if (changed) raster::LineRaster::instance().invalidate(cell);
  return changed;
}

void recolour_series(PlotCell& cell) {
  pending().colours.erase(cell.record_uid());
  settle_colours(cell);
}

}  // namespace trazzo::plotting
