#include "plotting/commands/series_records.hpp"

#include <algorithm>

#include "commands/command.hpp"
#include "document/model.hpp"
#include "plotting/analysis_config.hpp"
#include "plotting/document_binder.hpp"

namespace trazzo::plotting {

RemovedSeries remove_series_record(document::Model& model, document::Id uid) {
  if (!model.holds_series(uid)) throw commands::CommandError("The series no longer exists");
  RemovedSeries removed;
  removed.cell = model.cell_of_series(uid);
  const auto& all = model.cell(removed.cell).series;
  const auto at = std::ranges::find(all, uid, &document::Series::uid);
  removed.slot = static_cast<std::size_t>(at - all.begin());
  removed.record = *at;
  removed.analysed = analyses(model, removed.cell, uid);
  if (removed.analysed) analyse_another(model, removed.cell, uid);
  model.remove_series(uid);
  if (&model == &live_document()) removed.parked = claim_parked_series(uid);
  return removed;
}

void restore_series_record(document::Model& model, const RemovedSeries& removed) {
  model.add_series(removed.cell, removed.record, removed.slot);
  if (removed.analysed) analyse(model, removed.cell, removed.record.uid);
}

bool analyses(const document::Model& model, document::Id cell, document::Id series) {
  const auto& settings = document::module_settings(model.cell(cell));
  const auto selected = settings.find("selected_series");
  return selected != settings.end() &&
         settings_value(*selected) == AnalysisValue{SeriesRef{series}};
}

void analyse(document::Model& model, document::Id cell, document::Id series) {
  model.configure_module(
      cell, settings_json({{"selected_series",
                            series ? AnalysisValue{SeriesRef{series}} : AnalysisValue{}}}));
}

void analyse_another(document::Model& model, document::Id cell, document::Id leaving) {
  const std::string name = document::display_name_of(model.series(leaving));
  document::Id first = 0, same_name = 0;
  for (const document::Series& series : model.cell(cell).series) {
    if (series.uid == leaving || series.series_type == document::SeriesType::Scatter) continue;
    if (!first) first = series.uid;
    if (!same_name && document::display_name_of(series) == name) same_name = series.uid;
  }
  analyse(model, cell, same_name ? same_name : first);
}

}  // namespace trazzo::plotting
