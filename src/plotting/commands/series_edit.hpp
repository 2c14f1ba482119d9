#pragma once
// Undoable edits of one plotted series: rename, Y axis, series type, move to another cell (of
// any tab or book), reorder within its cell, delete, hide or delete the cell's other series.
// Each is one step of the history of the tab that holds the series. Commands name series by
// item id, so that a replay reaches the live item after rebuilds (the bus re-points the ids);
// those that edit what the live document owns of a series (its name, Y axis, type, whether it
// shows) edit its record by uid, the record of their item, and can be made from a model and a
// uid alone.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"
#include "document/model.hpp"
#include "plot/plot_item.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_engine.hpp"

namespace trazzo::plotting {

// What the series commands share: the tab, and the series named by id.
class SeriesCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 protected:
  SeriesCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line);
  // A command on a series record alone, with no item.
  SeriesCommand(document::Model& model, document::Id series);
  // The tab, or CommandError once it is closed.
  PlotTab& tab() const;
  // The live series, or CommandError when it is gone.
  std::shared_ptr<plot::PlotSeries> line() const;
  // Item ids besides `line_id_` that a replay re-points.
  virtual void for_each_extra_item(const std::function<void(commands::ItemId&)>&) {}

  // The document of the series' record and the record: that of the command's item when it was
  // made from one (a delete undone gives the item a record of its own), else the one it names.
  document::Model& model() const { return *model_; }
  document::Id record() const;
  // The record's series the document holds, or CommandError when it lost it.
  const document::Series& held() const;
  // The item that shows the record `uid`, when one does.
  std::shared_ptr<plot::PlotSeries> shown(document::Id uid) const;
  // Tells the tab that its template no longer matches it, when the command has a tab.
  void mark_template_modified() const;

  commands::ItemId line_id_ = commands::no_item;

 private:
  document::Model* model_ = nullptr;
  document::Id series_ = 0;  // the record of a command made from a model alone
};

// Renames the series' record in a live document (document/model.hpp) by its uid; made from the
// live tab and series, for the program's own document with the tab's history.
class RenameLineCommand : public SeriesCommand {
 public:
  RenameLineCommand(document::Model& model, document::Id series, const std::string& name);
  RenameLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                    const std::string& name);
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
  SetLineYAxisCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                      bool secondary);
  std::string label() const override;
  std::any do_() override;
  void undo() override;

 private:
  bool secondary_;
};

// Draws the series as a line, scatter or stairs; the binder rebuilds its item, which keeps the
// record.
class ChangeSeriesTypeCommand : public SeriesCommand {
 public:
  ChangeSeriesTypeCommand(document::Model& model, document::Id series,
                          const std::string& series_type);
  ChangeSeriesTypeCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                          const std::string& series_type);
  std::string label() const override;
  std::any do_() override;
  void undo() override;

 private:
  // Sets the record's type and follows the item rebuilt for it.
  std::shared_ptr<plot::PlotSeries> retype(SeriesType type);
  SeriesType series_type_;
  SeriesType prev_type_;
  BandList bands_;  // the bands before the last do; a scatter keeps none
};

class MoveLineCommand : public SeriesCommand {
 public:
  // Without `target_tab` the target cell is one of `tab`'s.
  MoveLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                  const std::shared_ptr<PlotCell>& target_plot,
                  std::shared_ptr<PlotTab> target_tab = nullptr);
  std::string label() const override { return "Move Line"; }
  std::any do_() override;
  void undo() override;

  // Moves `line` of `owner` to `target` of `target_owner` and returns the new item.
  static std::shared_ptr<plot::PlotSeries> move(plot::PlotSeries& line, PlotTab& owner,
                                                PlotCell& target, PlotTab& target_owner);

 protected:
  void for_each_extra_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  std::weak_ptr<PlotTab> target_tab_;
  std::weak_ptr<PlotCell> target_plot_;
  std::weak_ptr<PlotCell> source_plot_;
  commands::ItemId source_slot_ = commands::no_item;  // the series that followed it there
};

class DeleteLineCommand : public SeriesCommand {
 public:
  DeleteLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line);
  std::string label() const override { return "Delete Line"; }
  std::any do_() override;
  void undo() override;

 protected:
  void for_each_extra_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  SeriesSnapshot saved_;
  std::optional<document::Series> record_;  // the series' record, given back by an undo
  commands::ItemId line_after_ = commands::no_item;
};

// Moves the series' record one slot up (-1) or down (+1) among its cell's series; the binder
// moves its item to match.
class ReorderLineCommand : public SeriesCommand {
 public:
  ReorderLineCommand(document::Model& model, document::Id series, int direction);
  ReorderLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                     int direction);
  std::string label() const override {
    return direction_ < 0 ? "Move Series Up" : "Move Series Down";
  }
  std::any do_() override;
  void undo() override;

 private:
  // The record's slot in its cell and the number of series there.
  std::pair<std::size_t, std::size_t> slot() const;
  void swap(int direction);
  int direction_;
};

class MoveLineToEndCommand : public SeriesCommand {
 public:
  MoveLineToEndCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                       bool to_top);
  std::string label() const override {
    return to_top_ ? "Move Series to Top" : "Move Series to Bottom";
  }
  std::any do_() override;
  void undo() override;

 private:
  bool to_top_;
  std::size_t target_;
  std::size_t old_index_ = 0;
};

// Hides every other series of the cell, or shows every series again.
class HideOtherLinesCommand : public SeriesCommand {
 public:
  HideOtherLinesCommand(document::Model& model, document::Id series, bool show_all = false);
  HideOtherLinesCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                        bool show_all = false);
  std::string label() const override { return show_all_ ? "Show All Series" : "Hide Other Series"; }
  std::any do_() override;
  void undo() override;

 private:
  bool show_all_;
  document::Id cell_ = 0;
  std::vector<std::pair<document::Id, bool>> before_;  // each series of the cell, shown or not
};

class DeleteOtherLinesCommand : public SeriesCommand {
 public:
  DeleteOtherLinesCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line);
  std::string label() const override { return "Delete Other Series"; }
  std::any do_() override;
  void undo() override;

 protected:
  void for_each_extra_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  struct Deleted {
    commands::ItemId id;
    SeriesSnapshot snapshot;
    std::optional<document::Series> record;
  };
  std::weak_ptr<PlotCell> plot_;
  std::size_t keep_index_ = 0;
  std::vector<Deleted> others_;
};

}  // namespace trazzo::plotting
