#include "plotting/template_marks.hpp"

#include <cstdint>
#include <set>
#include <type_traits>
#include <variant>

#include "commands/bus.hpp"
#include "core/event_bus.hpp"
#include "document/model.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

// What the command run under way changed so far.
struct RunEdits {
  std::uint64_t run = 0;
  bool described = false;            // something a template describes
  std::set<document::Id> templated;  // the tabs whose template it set
  core::Subscription changes;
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
    e.described = false;
    e.templated.clear();
  }
  return &e;
}

void hear(const document::Change& change) {
  std::visit(
      [](const auto& event) {
        using Event = std::decay_t<decltype(event)>;
        if constexpr (std::is_same_v<Event, document::TitleChanged> ||
                      std::is_same_v<Event, document::AxisLabelChanged> ||
                      std::is_same_v<Event, document::SeriesTransformed>) {
          if (auto* run = current_run()) run->described = true;
        } else if constexpr (std::is_same_v<Event, document::TemplateChanged>) {
          if (auto* run = current_run()) run->templated.insert(event.tab);
        }
      },
      change);
}

// After a run that went well: the template of its tab no longer matches what the tab shows.
void mark(commands::TabUid tab) {
  RunEdits& e = edits();
  if (e.run != commands::bus().running() || !e.described || e.templated.contains(tab)) return;
  e.described = false;
  if (auto* shown = bound_tab(tab)) shown->mark_template_modified();
}

}  // namespace

void watch_template_edits() {
  RunEdits& e = edits();
  if (e.changes.active()) return;
  e.changes = live_document().subscribe(hear);
  commands::bus().add_listener("template_marks", mark);
}

}  // namespace trazzo::plotting
