#include "plotting/template_marks.hpp"

#include <cstdint>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include "commands/bus.hpp"
#include "core/event_bus.hpp"
#include "document/model.hpp"
#include "plotting/bound_items.hpp"

namespace trazzo::plotting {
namespace {

// What the command run under way changed so far.
struct RunEdits {
  std::uint64_t run = 0;
  std::set<document::Id> described;  // the tabs of which it changed something a template describes
  std::set<document::Id> templated;  // the tabs whose template it set
  core::Subscription changes;
  std::multiset<document::Id> held;  // the tabs that rebuild what was saved (TemplateMarksHeld)
};

RunEdits& edits() {
  static RunEdits one;
  return one;
}

// The edits of the run under way, begun afresh for a new run (one that failed leaves its own).
RunEdits* current_run() {
  const std::uint64_t run = commands::bus().running();
  if (!run) return nullptr;
  RunEdits& e = edits();
  if (e.run != run) {
    e.run = run;
    e.described.clear();
    e.templated.clear();
  }
  return &e;
}

void mark_now(document::Id tab) {
  auto& model = live_document();
  if (!edits().held.contains(tab) && model.holds_tab(tab)) model.mark_template_modified(tab);
}

// A change a template describes, of `tab`: noted while a command runs, to be marked once it
// went well; outside a command, one of the tab's own operations (`any_time`) marks at once.
void described(document::Id tab, bool any_time) {
  if (auto* run = current_run())
    run->described.insert(tab);
  else if (any_time)
    mark_now(tab);
}

void described_series(document::Id cell, bool any_time) {
  const auto& model = live_document();
  if (model.holds_cell(cell)) described(model.tab_of_cell(cell), any_time);
}

void hear(const document::Change& change) {
  std::visit(
      [](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        // Edits that count only while a command runs (a rebuild and the template's own writes
        // make them too); then the tab's own operations: its grid, its series' names, axes and
        // types, series dropped, taken off or moved to another cell, and its bands.
        if constexpr (std::is_same_v<Event, document::TitleChanged> ||
                      std::is_same_v<Event, document::AxisLabelChanged>) {
          described(event.tab, false);
        } else if constexpr (std::is_same_v<Event, document::SeriesTransformed>) {
          described_series(event.cell, false);
        } else if constexpr (std::is_same_v<Event, document::GridResized> ||
                             std::is_same_v<Event, document::BandAdded> ||
                             std::is_same_v<Event, document::BandChanged> ||
                             std::is_same_v<Event, document::BandRemoved>) {
          described(event.tab, true);
        } else if constexpr (std::is_same_v<Event, document::SeriesRenamed> ||
                             std::is_same_v<Event, document::SeriesAxisChanged> ||
                             std::is_same_v<Event, document::SeriesTypeChanged> ||
                             std::is_same_v<Event, document::SeriesRecoloured> ||
                             std::is_same_v<Event, document::SeriesAdded> ||
                             std::is_same_v<Event, document::SeriesRemoved>) {
          described_series(event.cell, true);
        } else if constexpr (std::is_same_v<Event, document::SeriesMoved>) {
          if (event.cell == event.from) return;  // a new place among its cell's series
          described_series(event.from, true);
          described_series(event.cell, true);
        } else if constexpr (std::is_same_v<Event, document::TemplateChanged>) {
          if (auto* run = current_run()) run->templated.insert(event.tab);
        }
      },
      change);
}

// After a run that went well: the template of each tab it changed no longer matches what the
// tab shows, unless the run set that template itself.
void mark(commands::TabUid) {
  RunEdits& e = edits();
  if (e.run != commands::bus().running()) return;
  const std::set<document::Id> tabs = std::exchange(e.described, {});
  for (const document::Id tab : tabs)
    if (!e.templated.contains(tab)) mark_now(tab);
}

}  // namespace

void watch_template_edits() {
  RunEdits& e = edits();
  if (e.changes.active()) return;
  e.changes = live_document().subscribe(hear);
  commands::bus().add_listener("template_marks", mark);
}

TemplateMarksHeld::TemplateMarksHeld(document::Id tab) : tab_(tab) { edits().held.insert(tab); }

TemplateMarksHeld::~TemplateMarksHeld() { edits().held.erase(edits().held.find(tab_)); }

}  // namespace trazzo::plotting
