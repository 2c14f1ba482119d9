#pragma once
// Undoable commands that add, adjust and delete the confidence bands of plotted series: each is
// made from a document and uids and edits the band's record by uid; in the live document the
// band items follow. Undoing a delete (and redoing an add) gives the record back under its uid,
// an undone delete in its place among the cell's bands, so that a save writes them as before
// and later commands and add-on handles reach the band. What a band on screen needs of its
// series (the view a new band's window comes from, the window an adjustment settles, the series
// an undone delete stands around again) the commands find through the binder.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bands/bands.hpp"

namespace trazzo::plotting {

// Refuses a mode outside BAND_MODES ("mode must be one of ['percent', 'absolute']") and an
// absolute band without an amount ("An absolute band needs an 'absolute' value").
void check_band_mode(const std::string& mode, const std::optional<double>& absolute);

// What the band commands share: the document whose band records they edit by uid.
class BandCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  explicit BandCommand(document::Model& model);
  document::Model& model() const { return *model_; }
  // The live item of a series record; CommandError "The series no longer exists" when none.
  std::shared_ptr<plot::PlotSeries> series(document::Id uid) const;
  // The band item that shows a record of the live document; null when none does.
  std::shared_ptr<plot::PlotSeries> shown_band(document::Id uid) const;
  // Runs an edit or a read of the band records; a band the document no longer holds is a
  // CommandError.
  template <class Edit>
  auto on_band(Edit&& edit) const -> decltype(edit());

 private:
  document::Model* model_;
};

class AddConfidenceBandCommand : public BandCommand {
 public:
  // A band around the series of the record `series`, which the window shows. The percentage
  // is kept as given, the absolute amount as its magnitude. The band's window left out is the
  // cell's visible X range at each do.
  AddConfidenceBandCommand(document::Model& model, document::Id series, BandArgs args = {});
  // Adds `record` to the cell `cell` of `model`.
  AddConfidenceBandCommand(document::Model& model, document::Id cell, document::Band record);
  std::string label() const override { return "Add Confidence Band"; }
  std::any do_() override;  // the uid of the band's record
  void undo() override;

 private:
  document::Id series_ = 0;
  BandArgs args_;
  document::Id cell_ = 0;
  std::optional<document::Band> record_;  // what the last do added; its uid stays the band's
};

class ConfigureConfidenceBandCommand : public BandCommand {
 public:
  // `changes` by BAND_KEYS name; `prev` the values undo writes back (none: the changed
  // values at the first do). Throws CommandError for names outside BAND_KEYS, no change, a
  // value of the wrong kind, or a mode that check_band_mode refuses.
  ConfigureConfidenceBandCommand(document::Model& model, document::Id band,
                                 std::optional<BandValues> prev, BandValues changes);
  std::string label() const override { return "Adjust Confidence Band"; }
  std::any do_() override;
  void undo() override;

 private:
  void check() const;
  void apply(const BandValues& values);
  document::Id band_;
  BandValues changes_;
  std::optional<BandValues> prev_;
};

class DeleteConfidenceBandCommand : public BandCommand {
 public:
  DeleteConfidenceBandCommand(document::Model& model, document::Id band);
  std::string label() const override { return "Delete Confidence Band"; }
  std::any do_() override;
  void undo() override;

 private:
  document::Id band_;
  bool shown_ = false;  // the band stood on screen, and an undo puts it back around its series
  document::Id cell_ = 0;
  document::Band kept_;  // taken by every do, with its place among the cell's bands
  std::size_t at_ = 0;
};

}  // namespace trazzo::plotting
