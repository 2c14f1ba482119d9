#include "plotting/annotations/markup_records.hpp"

#include "document/model.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::Id;

std::unordered_map<Id, ShownMarkup>& shown_markup_items() {
  // Never destroyed, as the binder: cells that outlive the program's statics still unbind.
  static auto& items = *new std::unordered_map<Id, ShownMarkup>;
  return items;
}

std::shared_ptr<gui::Item> bound_markup(Id markup) {
  const auto it = shown_markup_items().find(markup);
  return it == shown_markup_items().end() ? nullptr : it->second.item.lock();
}

Id markup_record_cell(const gui::Item& plot) {
  const auto* cell = PlotCell::of(&plot);
  return cell && document::live_document().holds_cell(cell->record_uid()) ? cell->record_uid() : 0;
}

Id markup_record_of(const gui::Item& item) {
  const auto* plot = plot_of(item);
  const Id cell = plot ? markup_record_cell(*plot) : 0;
  if (!cell) return 0;
  for (const document::Markup& record : document::live_document().cell(cell).markup) {
    const auto shown = bound_markup(record.uid);
    if (!shown) continue;
    for (const gui::Item* at = &item; at && at != plot; at = at->parent())
      if (at == shown.get()) return record.uid;
  }
  return 0;
}

}  // namespace trazzo::plotting
