#include "plotting/commands/series.hpp"

#include "document/model.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {

AddSeriesCommand::AddSeriesCommand(document::Model& model, std::vector<document::Id> series,
                                   CellViews before)
    : model_(&model), series_(std::move(series)), before_(std::move(before)) {}

std::any AddSeriesCommand::do_() {
  const bool live = model_ == &live_document();
  if (removed_.empty()) {
    // The first do adopts what the drop added.
    for (document::Id uid : series_)
      if (!model_->holds_series(uid))
        throw commands::CommandError("A dropped series is no longer plotted");
  } else {
    for (const RemovedSeries& removed : removed_)
      if (!model_->holds_cell(removed.cell))
        throw commands::CommandError("The plot cell of a series is gone");
    // Each was removed from the slots the ones before it left, so they go back last first.
    for (auto it = removed_.rbegin(); it != removed_.rend(); ++it)
      restore_series_record(*model_, *it);
    removed_.clear();
    if (live) show_views(after_);
  }
  SeriesItems items;
  for (document::Id uid : series_)
    if (auto item = bound_series(*model_, uid)) items.push_back(std::move(item));
  return items;
}

void AddSeriesCommand::undo() {
  // Fails before anything changes.
  const bool live = model_ == &live_document();
  for (document::Id uid : series_) {
    const auto item = bound_series(*model_, uid);
    if (!model_->holds_series(uid) || (live && (!item || !cell_of(*item))))
      throw commands::CommandError("A dropped series is no longer plotted");
  }
  if (live) {
    std::vector<document::Id> cells;
    for (const CellView& view : before_) cells.push_back(view.cell);
    for (document::Id uid : series_) cells.push_back(model_->cell_of_series(uid));
    after_ = shown_views(cells);
  }
  for (document::Id uid : series_) removed_.push_back(remove_series_record(*model_, uid));
  if (live) {
    CellViews emptied;
    for (const CellView& view : before_)
      if (model_->holds_cell(view.cell) && model_->cell(view.cell).series.empty())
        emptied.push_back(view);
    show_views(emptied);
  }
  after_undo();
}

namespace {

std::vector<document::Id> some(std::vector<document::Id> series, const char* refusal) {
  if (series.empty()) throw commands::CommandError(refusal);
  return series;
}

const char* const no_lines = "PlotSeriesCommand needs at least one line";

}  // namespace

PlotSeriesCommand::PlotSeriesCommand(document::Model& model, std::vector<document::Id> series,
                                     CellViews before)
    : AddSeriesCommand(model, some(std::move(series), no_lines), std::move(before)) {}

std::string PlotSeriesCommand::label() const {
  return count() == 1 ? "Add Line" : "Add " + std::to_string(count()) + " Lines";
}

namespace {

std::string distribute_label(std::size_t drop_count, const std::string& source_label) {
  if (drop_count == 0) throw commands::CommandError("DistributeSeriesCommand needs drops");
  return source_label.empty() ? "Distribute " + std::to_string(drop_count) + " Series"
                              : "Distribute '" + source_label + "'";
}

const char* const no_series = "DistributeSeriesCommand needs lines";

}  // namespace

DistributeSeriesCommand::DistributeSeriesCommand(document::Model& model, std::size_t drop_count,
                                                 std::vector<document::Id> series,
                                                 const std::string& source_label, CellViews before)
    : AddSeriesCommand(model, some(std::move(series), no_series), std::move(before)),
      label_(distribute_label(drop_count, source_label)) {}

void DistributeSeriesCommand::after_undo() {
  if (auto* grid = bound_grid(history_tab)) force_downsample(*grid);
}

}  // namespace trazzo::plotting
