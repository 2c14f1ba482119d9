#include "plotting/commands/series_records.hpp"

#include <algorithm>

#include "commands/command.hpp"
#include "document/model.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/modules/analysis_config.hpp"

namespace trazzo::plotting {

RemovedSeries remove_series_record(document::Model& model, document::Id uid) {
  if (!model.holds_series(uid)) throw commands::CommandError("The series no longer exists");
  RemovedSeries removed;
  removed.cell = model.cell_of_series(uid);
  const auto& all = model.cell(removed.cell).series;
  const auto at = std::ranges::find(all, uid, &document::Series::uid);
  removed.slot = static_cast<std::size_t>(at - all.begin());
  removed.record = *at;
  removed.analysed = hand_on_analysed_series(model, removed.cell, uid);
  model.remove_series(uid);
  if (&model == &live_document()) removed.parked = claim_parked_series(uid);
  return removed;
}

void restore_series_record(document::Model& model, const RemovedSeries& removed) {
  model.add_series(removed.cell, removed.record, removed.slot);
  if (removed.analysed) set_analysed_series(model, removed.cell, removed.record.uid);
}

}  // namespace trazzo::plotting
