#pragma once
// Undoable edits of one plotted series: rename, colour, Y axis, series type, move to another cell
// (of any tab or book), reorder within its cell, delete, hide or delete the cell's other series.
// Each is one step of the history of the tab that holds the series. Each edits the series'
// record in a live document by uid, and the binder shows the change on the items.
//
// Each command is made from the document and the uids of its records (tab_command.hpp makes
// them for the live document); a view that holds items reads their uids.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/commands/series_records.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {

// What the series commands share: the document and the series' record, named by uid.
class SeriesCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  // CommandError "The series is not on a plot" for no record (uid 0, as an item without one
  // reads).
  SeriesCommand(document::Model& model, document::Id series);

  document::Model& model() const { return *model_; }
  document::Id record() const { return series_; }
  // The record's series the document holds, or CommandError when it lost it.
  const document::Series& held() const;
  // The item that shows the record `uid`, when one does.
  std::shared_ptr<plot::PlotSeries> shown(document::Id uid) const;
  // The record's slot among its cell's series and the number of series there.
  std::pair<std::size_t, std::size_t> slot() const;
  // Gives a removed record back; CommandError when its cell is gone.
  void give_back(const RemovedSeries& removed) const;

 private:
  document::Model* model_;
  document::Id series_;
};

// Renames the series' record.
class RenameLineCommand : public SeriesCommand {
 public:
  RenameLineCommand(document::Model& model, document::Id series, const std::string& name);
  std::string label() const override { return "Rename Line"; }
  std::any do_() override;
  void undo() override;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  std::optional<std::string> prev_;
};

// Puts the series on the secondary Y axis or back on the primary one.
class SetLineYAxisCommand : public SeriesCommand {
 public:
  SetLineYAxisCommand(document::Model& model, document::Id series, bool secondary);
  std::string label() const override;
  std::any do_() override;
  void undo() override;

 private:
  bool secondary_;
};

// Gives the series a colour of its own ("#rrggbb"), or none: the palette's colour of its place
// again.
class SetSeriesColourCommand : public SeriesCommand {
 public:
  SetSeriesColourCommand(document::Model& model, document::Id series,
                         const std::optional<std::string>& colour);
  std::string label() const override {
    return colour_ ? "Change Series Colour" : "Series Colour from the Palette";
  }
  std::any do_() override;
  void undo() override;

 private:
  std::optional<std::string> colour_;
  std::optional<std::string> prev_;
};

// Draws the series as a line, scatter or stairs; the binder rebuilds its item, which keeps the
// record. A scatter carries neither confidence bands nor the cell's analysis selection: the undo
// of a change to scatter gives both back.
class ChangeSeriesTypeCommand : public SeriesCommand {
 public:
  ChangeSeriesTypeCommand(document::Model& model, document::Id series,
                          const std::string& series_type);
  std::string label() const override;
  std::any do_() override;
  void undo() override;

 private:
  // Sets the record's type and follows the item rebuilt for it.
  std::shared_ptr<plot::PlotSeries> retype(SeriesType type);
  SeriesType series_type_;
  SeriesType prev_type_;
  BandList bands_;                  // the bands before the last do; a scatter keeps none
  bool analysis_selected_ = false;  // the cell's module worked on the series before the last do
};

// Moves the series' record to the end of another cell's series (of any tab or book); the binder
// rebuilds its item there. The module of the cell it leaves, where it worked on it, takes another
// (hand_on_analysed_series). Undo puts the record back in its slot and gives that module the
// series again; the module of the target, where it took the series meanwhile, is handed on as
// the series leaves, and a redo gives the series back to it.
class MoveLineCommand : public SeriesCommand {
 public:
  MoveLineCommand(document::Model& model, document::Id series, document::Id target_cell);
  std::string label() const override { return "Move Line"; }
  std::any do_() override;
  void undo() override;

 private:
  // Moves the record to `slot` of `cell`; a live item that could not follow puts it back.
  void move_to(document::Id cell, std::size_t slot);
  document::Id target_;
  document::Id source_ = 0;
  std::size_t source_slot_ = 0;
  bool source_analysed_ = false;  // the module of the source cell worked on the series
  bool target_analysed_ = false;  // the module of the target took it before the last undo
};

// Removes the series' record; the binder parks its item with its bands, which an undo, giving
// the record back in its slot under its uid, shows again. The cell's module follows as
// remove_series_record says.
class DeleteLineCommand : public SeriesCommand {
 public:
  DeleteLineCommand(document::Model& model, document::Id series);
  std::string label() const override { return "Delete Line"; }
  std::any do_() override;
  void undo() override;

 private:
  RemovedSeries removed_;
};

// Moves the series' record one slot up (-1) or down (+1) among its cell's series; the binder
// moves its item to match.
class ReorderLineCommand : public SeriesCommand {
 public:
  ReorderLineCommand(document::Model& model, document::Id series, int direction);
  std::string label() const override {
    return direction_ < 0 ? "Move Series Up" : "Move Series Down";
  }
  std::any do_() override;
  void undo() override;

 private:
  void swap(int direction);
  int direction_;
};

// Moves the series' record to the first or the last slot of its cell; the binder moves its item.
class MoveLineToEndCommand : public SeriesCommand {
 public:
  MoveLineToEndCommand(document::Model& model, document::Id series, bool to_top);
  std::string label() const override {
    return to_top_ ? "Move Series to Top" : "Move Series to Bottom";
  }
  std::any do_() override;
  void undo() override;

 private:
  void refuse_at_end() const;
  bool to_top_;
  std::size_t old_index_ = 0;
};

// Hides every other series of the cell, or shows every series again.
class HideOtherLinesCommand : public SeriesCommand {
 public:
  HideOtherLinesCommand(document::Model& model, document::Id series, bool show_all = false);
  std::string label() const override { return show_all_ ? "Show All Series" : "Hide Other Series"; }
  std::any do_() override;
  void undo() override;

 private:
  bool show_all_;
  document::Id cell_ = 0;
  std::vector<std::pair<document::Id, bool>> before_;  // each series of the cell, shown or not
};

// Removes the records of the cell's other series, as DeleteLineCommand does each.
class DeleteOtherLinesCommand : public SeriesCommand {
 public:
  DeleteOtherLinesCommand(document::Model& model, document::Id series);
  std::string label() const override { return "Delete Other Series"; }
  std::any do_() override;
  void undo() override;

 private:
  void refuse_alone() const;
  std::vector<RemovedSeries> others_;  // in their slots' order
};

}  // namespace trazzo::plotting
