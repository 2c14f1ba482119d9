#pragma once
// Undoable commands that add, adjust and delete the confidence bands of plotted series. A
// deleted band cannot come back: undoing a delete (and redoing an add) builds a new band from
// the kept parameters and forwards the old band's id to it, so later commands and add-on
// handles reach the live band.

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "commands/command.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bands/bands.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

// Refuses a mode outside BAND_MODES ("mode must be one of ['percent', 'absolute']") and an
// absolute band without an amount ("An absolute band needs an 'absolute' value").
void check_band_mode(const std::string& mode, const std::optional<double>& absolute);

// Creates one band on `line` and returns it. Throws CommandError "Failed to add a
// confidence band to '<label>'" when none was created (the reason is logged).
std::shared_ptr<plot::PlotSeries> add_band(PlotTab& subplot, plot::PlotSeries& line,
                                           const BandArgs& args);

// What the band commands share: the tab, and items named by id.
class BandCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  explicit BandCommand(const std::shared_ptr<PlotTab>& tab);
  PlotTab& tab() const;
  std::shared_ptr<plot::PlotSeries> series(commands::ItemId id) const;
  std::shared_ptr<plot::PlotSeries> band(commands::ItemId id) const;
};

class AddConfidenceBandCommand : public BandCommand {
 public:
  // The percentage is kept as given, the absolute amount as its magnitude.
  AddConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                           BandArgs args = {});
  std::string label() const override { return "Add Confidence Band"; }
  std::any do_() override;  // the new band
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  commands::ItemId line_id_;
  BandArgs args_;
  commands::ItemId band_id_ = commands::no_item;
  commands::ItemId removed_id_ = commands::no_item;  // the band the last undo deleted
};

class ConfigureConfidenceBandCommand : public BandCommand {
 public:
  // `changes` by BAND_KEYS name; `prev` the values undo writes back (none: the changed
  // values at the first do). Throws CommandError for names outside BAND_KEYS, no change, a
  // value of the wrong kind, or a mode that check_band_mode refuses.
  ConfigureConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& band,
                                 std::optional<BandValues> prev, BandValues changes);
  std::string label() const override { return "Adjust Confidence Band"; }
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  void apply(const BandValues& values);
  commands::ItemId band_id_;
  BandValues changes_;
  std::optional<BandValues> prev_;
};

class DeleteConfidenceBandCommand : public BandCommand {
 public:
  DeleteConfidenceBandCommand(const std::shared_ptr<PlotTab>& tab, const plot::PlotSeries& line,
                              const plot::PlotSeries& band);
  std::string label() const override { return "Delete Confidence Band"; }
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  commands::ItemId line_id_;
  commands::ItemId band_id_;
  commands::ItemId deleted_id_ = commands::no_item;
  BandParams params_;  // taken by every do
};

}  // namespace trazzo::plotting
