#include "plotting/annotations/markup_records.hpp"

#include <utility>

#include "document/model.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/markup_fields.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::Id;
using document::live_document;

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

bool remove_markup_record(const gui::Item& item) {
  const document::Id markup = markup_record_of(item);
  if (!markup) return false;
  live_document().remove_markup(markup);
  return true;
}

bool write_markup_field(const gui::Item& item, const char* key, document::Json value) {
  const document::Id markup = markup_record_of(item);
  if (!markup) return false;
  auto& model = live_document();
  model.set_markup_fields(markup, with_field(model.markup(markup).fields, key, std::move(value)));
  return true;
}

bool remove_linked_group(const std::string& line_id) {
  auto& model = live_document();
  const auto copies = linked_copies(model, line_id);
  for (const document::Id copy : copies) model.remove_markup(copy);
  return !copies.empty();
}

}  // namespace trazzo::plotting
