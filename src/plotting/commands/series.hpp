#pragma once
// Commands that add dropped series to a plot tab: a drop onto one cell ("Add Line",
// "Add 3 Lines") and a batch spread over several cells ("Distribute 'data.csv'"). Both adopt
// the items the drop already drew. Undo takes the items off their cells and keeps them with
// everything they hold; redo puts the very same items back into their slots. So undo and
// redo restore exactly, keep every item id, and never read data again.

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "plot/plot_item.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

using SeriesItems = std::vector<std::shared_ptr<plot::PlotSeries>>;

class AddSeriesCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }
  // The items as they stand: the adopted ones, or the ones put back by a redo.
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 protected:
  AddSeriesCommand(const std::shared_ptr<PlotTab>& tab, const SeriesItems& lines);
  // Runs once the items are off their cells.
  virtual void after_undo(PlotTab&) {}

 private:
  struct Entry {
    commands::ItemId id = commands::no_item;
    std::shared_ptr<plot::PlotSeries> kept;  // while undone
    std::weak_ptr<PlotCell> cell;
    commands::ItemId follower = commands::no_item;  // the child after it when it was taken off
  };
  PlotTab& tab() const;
  SeriesItems live_items() const;
  std::vector<Entry> entries_;
  bool undone_ = false;
};

// The series of one drop onto one cell.
class PlotSeriesCommand : public AddSeriesCommand {
 public:
  PlotSeriesCommand(const std::shared_ptr<PlotTab>& tab, const SeriesItems& lines);
  std::string label() const override { return label_; }

 private:
  std::string label_;
};

// The series of one batch over the tab's cells; `drop_count` pairs of series and cell were
// dropped, of which `lines` came out.
class DistributeSeriesCommand : public AddSeriesCommand {
 public:
  DistributeSeriesCommand(const std::shared_ptr<PlotTab>& tab, std::size_t drop_count,
                          const SeriesItems& lines, const std::string& source_label = {});
  std::string label() const override { return label_; }

 protected:
  void after_undo(PlotTab& tab) override;

 private:
  std::string label_;
};

}  // namespace trazzo::plotting
