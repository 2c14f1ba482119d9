#pragma once
// The query window of a plot cell as undo steps: add, move and remove, each recorded in the
// history of the plot tab whose record is `tab` (the cell's). A gesture changes the window live and
// then dispatches one of these with what it already did (`adopt`, `replaced`, `prev`), so that the
// first run changes nothing; the add-on interface dispatches them plainly and the first run does
// the work.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "document/id.hpp"
#include "plotting/gestures/gesture_support.hpp"

namespace trazzo::plotting {

class PlotCell;
class QueryRect;

// The cell's query window (its shown rectangle), or null; a rectangle that hid itself is none.
std::shared_ptr<QueryRect> query_rect_of(const PlotCell& cell);
// Its corners as stored, or none.
std::optional<DataRect> query_rect_bounds(const PlotCell& cell);
// Deletes the cell's query window (a hidden one too) and its results annotation; returns the
// corners of the window that was shown, if any.
std::optional<DataRect> remove_query_rect(PlotCell& cell);
// Makes a query window over `coords` the cell's window and shows its readout at once.
std::shared_ptr<QueryRect> create_query_rect(PlotCell& cell, const DataRect& coords);

class QueryRectCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  QueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell);
  // The cell, or CommandError once its tab is gone.
  PlotCell& cell() const;

 private:
  std::weak_ptr<PlotCell> cell_;
};

class AddQueryRectCommand : public QueryRectCommand {
 public:
  // Throws CommandError when the window has no width or no height. `adopt`: the live window a
  // gesture drew, already the cell's; `replaced`: the corners of the window it tore down.
  AddQueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell,
                      const DataRect& coords, const std::shared_ptr<QueryRect>& adopt = nullptr,
                      std::optional<DataRect> replaced = std::nullopt);
  std::string label() const override { return "Add Query Window"; }
  // The cell's window afterwards (shared_ptr<QueryRect>).
  std::any do_() override;
  void undo() override;
  const DataRect& coords() const { return coords_; }

 private:
  DataRect coords_;
  std::weak_ptr<QueryRect> adopt_;
  bool adopting_;
  std::optional<DataRect> prev_;
  bool prev_known_;
};

class MoveQueryRectCommand : public QueryRectCommand {
 public:
  MoveQueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell,
                       const DataRect& rect, const DataRect& prev);
  std::string label() const override { return "Move Query Window"; }
  std::any do_() override;
  void undo() override;

 private:
  void apply(const DataRect& coords);
  DataRect rect_;
  DataRect prev_;
};

class RemoveQueryRectCommand : public QueryRectCommand {
 public:
  // `adopt`: the corners of a window that a gesture already tore down.
  RemoveQueryRectCommand(document::Id tab, const std::shared_ptr<PlotCell>& cell,
                         std::optional<DataRect> adopt = std::nullopt);
  std::string label() const override { return "Remove Query Window"; }
  std::any do_() override;
  void undo() override;

 private:
  std::optional<DataRect> prev_;
  bool adopted_;
};

}  // namespace trazzo::plotting
