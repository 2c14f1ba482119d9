#pragma once
// Undoable changes of series transform factors: one series, or several series of one plot tab
// at once (a "Link files" group). Both write whole factor records into the series' records of
// the live document by uid; the binder hands them to the tab's transform manager, which derives
// the drawn data again from the untouched data, so undo restores exactly the previous state.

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
  TransformLineCommand(document::Model& model, document::Id series,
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
// The same of a series named by its record.
struct TransformRecordEntry {
  document::Id series = 0;
  TransformValues before;
  TransformValues after;
};

class TransformLinkedLinesCommand : public commands::Command {
 public:
  // Throws CommandError "TransformLinkedLinesCommand needs entries" for no entries.
  TransformLinkedLinesCommand(const std::shared_ptr<PlotTab>& tab,
                              const std::vector<TransformEntry>& entries);
  TransformLinkedLinesCommand(document::Model& model,
                              const std::vector<TransformRecordEntry>& entries);
  std::string label() const override { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  bool undoable() const override { return true; }
  // Applies the new factors, in entry order, to the series still placed in a plot (to the
  // records the document still holds, for a command made from records).
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  struct Entry {
    commands::ItemId id;  // no_item for an entry made from a record
    document::Id series;
    TransformValues before;
    TransformValues after;
  };
  std::vector<std::shared_ptr<plot::PlotSeries>> apply(bool forward);
  // The record of an entry still placed; 0 for none.
  document::Id record_of(const Entry& entry) const;

  document::Model* model_;
  std::vector<Entry> entries_;
  std::string label_ = "Transform Linked Lines";
};

}  // namespace trazzo::plotting
