#pragma once
// Commands that add dropped series to a plot tab: a drop onto one cell ("Add Line",
// "Add 3 Lines") and a batch spread over several cells ("Distribute 'data.csv'"). Both adopt
// the records a drop already added (add_drawn_series), named by uid. Undo removes the records,
// and the binder keeps their items with everything they hold; redo gives the records back in
// their slots under their uids, and the binder puts the very same items back. So undo and redo
// restore exactly, keep every item id, and never read data again. A cell left empty by the undo
// shows again the view it had before the drop; the redo gives back the views the drop led to.

#include <any>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/commands/cell_views.hpp"
#include "plotting/commands/series_records.hpp"

namespace trazzo::plotting {

using SeriesItems = std::vector<std::shared_ptr<plot::PlotSeries>>;

class AddSeriesCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }
  // The items of the records as they stand (SeriesItems; none for a model without items).
  std::any do_() override;
  void undo() override;

 protected:
  // The records of a drop onto the cells of a model; `before` holds the views of the tab's
  // cells from before the drop.
  AddSeriesCommand(document::Model& model, std::vector<document::Id> series, CellViews before);
  std::size_t count() const { return series_.size(); }
  // Runs once the records are removed.
  virtual void after_undo() {}

 private:
  document::Model* model_;
  std::vector<document::Id> series_;
  std::vector<RemovedSeries> removed_;  // while undone, in the order they were removed
  CellViews before_;
  CellViews after_;  // taken by the undo
};

// The series of one drop onto one cell.
class PlotSeriesCommand : public AddSeriesCommand {
 public:
  PlotSeriesCommand(document::Model& model, std::vector<document::Id> series,
                    CellViews before = {});
  std::string label() const override;
};

// The series of one batch over the tab's cells; `drop_count` pairs of series and cell were
// dropped, of which `series` came out.
class DistributeSeriesCommand : public AddSeriesCommand {
 public:
  DistributeSeriesCommand(document::Model& model, std::size_t drop_count,
                          std::vector<document::Id> series, const std::string& source_label = {},
                          CellViews before = {});
  std::string label() const override { return label_; }

 protected:
  void after_undo() override;

 private:
  std::string label_;
};

}  // namespace trazzo::plotting
