#pragma once
// Commands that change how a plot tab is laid out and labelled: one cell's title, axis labels
// and legend, the tab's name and its grid size. Each edits the records of a live document by
// uid (document/model.hpp) and is one undo step of the tab whose history records it.
//
// Each command is made from the document and the uids of its records (tab_command.hpp makes
// them for the live document).

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/command.hpp"
#include "document/model.hpp"

namespace trazzo::plotting {

// Set and restore one value of a record: `do_` keeps what was there and writes the new value;
// `undo` writes the kept value back. A record the document no longer holds is a CommandError.
template <class T>
class SetValueCommand : public trazzo::commands::Command {
 public:
  bool undoable() const override { return true; }
  std::any do_() override;
  void undo() override;
  const T& value() const { return value_; }

 protected:
  SetValueCommand(document::Model& model, T value) : model_(&model), value_(std::move(value)) {}
  virtual T get() const = 0;
  virtual void set(const T& value) = 0;
  document::Model& model() const { return *model_; }

 private:
  document::Model* model_;
  T value_;
  std::optional<T> prev_;
};

// A set-and-restore command on one cell.
template <class T>
class CellValueCommand : public SetValueCommand<T> {
 protected:
  CellValueCommand(document::Model& model, document::Id cell, T value)
      : SetValueCommand<T>(model, std::move(value)), cell_(cell) {}
  const document::Cell& record() const { return this->model().cell(cell_); }
  document::Id cell_uid() const { return cell_; }

 private:
  document::Id cell_;
};

class SetPlotTitleCommand : public CellValueCommand<std::string> {
 public:
  SetPlotTitleCommand(document::Model& model, document::Id cell, std::string title)
      : CellValueCommand(model, cell, std::move(title)) {}
  std::string label() const override { return "Set Plot Title"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;
};

// One axis label of a cell: X, the primary Y (Y1) or the secondary Y (Y2).
class SetAxisLabelCommand : public CellValueCommand<std::string> {
 public:
  SetAxisLabelCommand(document::Model& model, document::Id cell, document::Axis axis,
                      std::string text)
      : CellValueCommand(model, cell, std::move(text)), axis_(axis) {}
  std::string label() const override {
    return axis_ == document::Axis::x ? "Set X-Axis Label" : "Set Y-Axis Label";
  }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;

 private:
  document::Axis axis_;
};

class SetXLabelCommand : public SetAxisLabelCommand {
 public:
  SetXLabelCommand(document::Model& model, document::Id cell, std::string text)
      : SetAxisLabelCommand(model, cell, document::Axis::x, std::move(text)) {}
};

// The primary (Y1) or the secondary (Y2) axis label.
class SetYLabelCommand : public SetAxisLabelCommand {
 public:
  SetYLabelCommand(document::Model& model, document::Id cell, std::string text,
                   bool secondary = false)
      : SetAxisLabelCommand(model, cell, y_axis(secondary), std::move(text)) {}

 private:
  static document::Axis y_axis(bool secondary) {
    return secondary ? document::Axis::y2 : document::Axis::y1;
  }
};

// Templates do not describe the legend, so this leaves the template state alone.
class SetLegendVisibleCommand : public CellValueCommand<bool> {
 public:
  SetLegendVisibleCommand(document::Model& model, document::Id cell, bool visible)
      : CellValueCommand(model, cell, visible) {}
  std::string label() const override { return "Show Legend"; }

 protected:
  bool get() const override;
  void set(const bool& value) override;
};

// Renames the whole plot tab; the name is trimmed and may not be empty.
class RenamePlotCommand : public SetValueCommand<std::string> {
 public:
  RenamePlotCommand(document::Model& model, document::Id tab, const std::string& name);
  std::string label() const override { return "Rename Plot"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;

 private:
  document::Id tab_;
};

// How many rows and columns of cells the tab shows; a count left out stays as it is.
class SetGridCommand : public trazzo::commands::Command {
 public:
  SetGridCommand(document::Model& model, document::Id tab, std::optional<int> rows,
                 std::optional<int> cols);
  std::string label() const override { return "Set Plot Grid"; }
  bool undoable() const override { return true; }
  std::any do_() override;
  void undo() override;

 private:
  void apply(std::optional<int> rows, std::optional<int> cols);
  document::Model* model_;
  document::Id tab_;
  std::optional<int> rows_;
  std::optional<int> cols_;
  std::optional<std::pair<int, int>> prev_;
};

}  // namespace trazzo::plotting
