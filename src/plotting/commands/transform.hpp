#pragma once
// Undoable changes of series transform factors: one series, or several series of one plot tab
// at once (a "Link files" group). Both apply whole factor records through the tab's
// transform manager, which derives the drawn data again from the untouched data, so undo
// restores exactly the previous state.

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "plotting/commands/series_edit.hpp"

namespace trazzo::plotting {

// Factor name -> value; the names are those of the six factors ("x_mult", ...).
using TransformChanges = std::map<std::string, double>;
// All six factors of `values` as changes.
TransformChanges changes_of(const TransformValues& values);

class TransformLineCommand : public SeriesCommand {
 public:
  // Without `prev` the command takes the series' factors at its first do as the previous
  // ones. Throws CommandError "Unknown transform field(s): [...]" for other names.
  TransformLineCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                       std::optional<TransformValues> prev, TransformChanges changes);
  std::string label() const override { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  std::any do_() override;
  void undo() override;

 private:
  std::optional<TransformValues> prev_;
  TransformChanges changes_;
  std::string label_ = "Transform Line";
};

// One series of a linked change: its factors before and after.
struct TransformEntry {
  std::shared_ptr<plot::PlotSeries> line;
  TransformValues before;
  TransformValues after;
};

class TransformLinkedLinesCommand : public commands::Command {
 public:
  // Throws CommandError "TransformLinkedLinesCommand needs entries" for no entries.
  TransformLinkedLinesCommand(const std::shared_ptr<PlotTab>& tab,
                              const std::vector<TransformEntry>& entries);
  std::string label() const override { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  bool undoable() const override { return true; }
  // Applies the new factors, in entry order, to the series still placed in a plot.
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  struct Entry {
    commands::ItemId id;
    TransformValues before;
    TransformValues after;
  };
  std::vector<std::shared_ptr<plot::PlotSeries>> apply(bool forward);

  std::vector<Entry> entries_;
  std::string label_ = "Transform Linked Lines";
};

}  // namespace trazzo::plotting
