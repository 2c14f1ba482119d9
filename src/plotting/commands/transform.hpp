#pragma once
// Undoable changes of series transform factors: one series, or several series of one plot tab
// at once (a "Link files" group). Both write whole factor records into the series' records of
// a live document by uid; the binder hands them to the tab's transform manager, which derives
// the drawn data again from the untouched data, so undo restores exactly the previous state.
// Each is made from the document and the series' uids (tab_command.hpp).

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

// One series of a linked change, by its record: its factors before and after.
struct TransformRecordEntry {
  document::Id series = 0;
  TransformValues before;
  TransformValues after;
};

class TransformLinkedLinesCommand : public commands::Command {
 public:
  // Throws CommandError "TransformLinkedLinesCommand needs entries" for no entries.
  TransformLinkedLinesCommand(document::Model& model,
                              const std::vector<TransformRecordEntry>& entries);
  std::string label() const override { return label_; }
  void set_label(std::string label) { label_ = std::move(label); }
  bool undoable() const override { return true; }
  // Applies the new factors, in entry order, to the records the document still holds.
  std::any do_() override;
  void undo() override;

 private:
  std::vector<std::shared_ptr<plot::PlotSeries>> apply(bool forward);

  document::Model* model_;
  std::vector<TransformRecordEntry> entries_;
  std::string label_ = "Transform Linked Lines";
};

}  // namespace trazzo::plotting
