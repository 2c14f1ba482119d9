#pragma once
// Undoable commands that add, adjust and delete the confidence bands of plotted series: each
// edits the band's record in the live document by uid, and the band items follow. Undoing a
// delete (and redoing an add) gives the record back under its uid, an undone delete in its
// place among the cell's bands, so that a save writes them as before; its new band item takes
// the old item's id forwarded, so later commands and add-on handles reach the live band.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

// Refuses a mode outside BAND_MODES ("mode must be one of ['percent', 'absolute']") and an
// absolute band without an amount ("An absolute band needs an 'absolute' value").
void check_band_mode(const std::string& mode, const std::optional<double>& absolute);

// What the band commands share: the document whose band records they edit by uid, and, for
// a command made from the items, the tab and the base series named by item id.
class BandCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  explicit BandCommand(document::Model& model);
  explicit BandCommand(const std::shared_ptr<PlotTab>& tab);
  document::Model& model() const { return *model_; }
  PlotTab& tab() const;
  std::shared_ptr<plot::PlotSeries> series(commands::ItemId id) const;
  // Runs an edit or a read of the band records; a band the document no longer holds is a
  // CommandError.
  template <class Edit>
  auto on_band(Edit&& edit) const -> decltype(edit());

 private:
  document::Model* model_;
};

class AddConfidenceBandCommand : public BandCommand {
 public:
  // The percentage is kept as given, the absolute amount as its magnitude. The band's window
  // left out is the cell's visible X range at each do.
  AddConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                           BandArgs args = {});
  // Adds `record` to the cell `cell` of `model`.
  AddConfidenceBandCommand(document::Model& model, document::Id cell, document::Band record);
  std::string label() const override { return "Add Confidence Band"; }
  std::any do_() override;  // the new band item, made from the items
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  commands::ItemId line_id_ = commands::no_item;
  BandArgs args_;
  document::Id cell_ = 0;
  std::optional<document::Band> record_;  // what the last do added; its uid stays the band's
  commands::ItemId band_id_ = commands::no_item;
  commands::ItemId removed_id_ = commands::no_item;  // the band item the last undo deleted
};

class ConfigureConfidenceBandCommand : public BandCommand {
 public:
  // `changes` by BAND_KEYS name; `prev` the values undo writes back (none: the changed
  // values at the first do). Throws CommandError for names outside BAND_KEYS, no change, a
  // value of the wrong kind, or a mode that check_band_mode refuses.
  ConfigureConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& band,
                                 std::optional<BandValues> prev, BandValues changes);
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
  bool on_items_ = false;
};

class DeleteConfidenceBandCommand : public BandCommand {
 public:
  DeleteConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                              const plot::PlotSeries& band);
  DeleteConfidenceBandCommand(document::Model& model, document::Id band);
  std::string label() const override { return "Delete Confidence Band"; }
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  document::Id band_;
  commands::ItemId line_id_ = commands::no_item;
  commands::ItemId band_id_ = commands::no_item;
  commands::ItemId deleted_id_ = commands::no_item;
  document::Id cell_ = 0;
  document::Band kept_;  // taken by every do, with its place among the cell's bands
  std::size_t at_ = 0;
};

}  // namespace trazzo::plotting
