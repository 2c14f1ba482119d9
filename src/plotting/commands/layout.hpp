#pragma once
// Commands that change how a plot tab is laid out and labelled: one cell's title, axis labels
// and legend, the tab's name and its grid size. Each is one undo step of the tab.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "commands/command.hpp"
#include "plot/axis_state.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

// Flags the tab's template as modified.
void notify_modified(PlotTab& subplot);

// Set and restore one value: `do_` keeps what was there and writes the new value; `undo` writes
// the kept value back.
template <class T>
class SetValueCommand : public trazzo::commands::Command {
 public:
  bool undoable() const override { return true; }
  std::any do_() override {
    prev_ = get();
    set(value_);
    return value_;
  }
  void undo() override {
    if (prev_) set(*prev_);
  }
  const T& value() const { return value_; }

 protected:
  SetValueCommand(const std::shared_ptr<PlotTab>& tab, T value) : value_(std::move(value)) {
    subplot = tab;
  }
  virtual T get() const = 0;
  virtual void set(const T& value) = 0;
  // The tab, or CommandError once it is closed.
  PlotTab& tab() const;

 private:
  T value_;
  std::optional<T> prev_;
};

// A set-and-restore command on one plot cell of the tab.
template <class T>
class CellValueCommand : public SetValueCommand<T> {
 protected:
  CellValueCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell,
                   T value)
      : SetValueCommand<T>(tab, std::move(value)), cell_(cell) {}
  PlotCell& cell() const;

 private:
  std::weak_ptr<PlotCell> cell_;
};

class SetPlotTitleCommand : public CellValueCommand<std::string> {
 public:
  SetPlotTitleCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell,
                      std::string title)
      : CellValueCommand(tab, cell, std::move(title)) {}
  std::string label() const override { return "Set Plot Title"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;
};

class SetXLabelCommand : public CellValueCommand<std::string> {
 public:
  SetXLabelCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell,
                   std::string text)
      : CellValueCommand(tab, cell, std::move(text)) {}
  std::string label() const override { return "Set X-Axis Label"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;
};

// The primary (Y1) or the secondary (Y2) axis label.
class SetYLabelCommand : public CellValueCommand<std::string> {
 public:
  SetYLabelCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell,
                   std::string text, bool secondary = false)
      : CellValueCommand(tab, cell, std::move(text)),
        axis_(secondary ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1) {}
  std::string label() const override { return "Set Y-Axis Label"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;

 private:
  plot::AxisSlot axis_;
};

// Templates do not describe the legend, so this leaves the template state alone.
class SetLegendVisibleCommand : public CellValueCommand<bool> {
 public:
  SetLegendVisibleCommand(const std::shared_ptr<PlotTab>& tab,
                          const std::shared_ptr<PlotCell>& cell, bool visible)
      : CellValueCommand(tab, cell, visible) {}
  std::string label() const override { return "Show Legend"; }

 protected:
  bool get() const override;
  void set(const bool& value) override;
};

// Renames the whole plot tab; the name is trimmed and may not be empty.
class RenamePlotCommand : public SetValueCommand<std::string> {
 public:
  RenamePlotCommand(const std::shared_ptr<PlotTab>& tab, const std::string& name);
  std::string label() const override { return "Rename Plot"; }

 protected:
  std::string get() const override;
  void set(const std::string& value) override;
};

// How many rows and columns of cells the tab shows; a count left out stays as it is.
class SetGridCommand : public trazzo::commands::Command {
 public:
  SetGridCommand(const std::shared_ptr<PlotTab>& tab, std::optional<int> rows,
                 std::optional<int> cols);
  std::string label() const override { return "Set Plot Grid"; }
  bool undoable() const override { return true; }
  std::any do_() override;
  void undo() override;

 private:
  void apply(std::optional<int> rows, std::optional<int> cols);
  std::optional<int> rows_;
  std::optional<int> cols_;
  std::optional<std::pair<int, int>> prev_;
};

}  // namespace trazzo::plotting
