#pragma once
// Commands that change a plot cell's analysis module: add, remove, configure and show or hide
// its results table. The plot menu, the module's own controls and the add-on API build the
// same commands; each is one undo step of the cell's plot tab.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "plotting/analysis_config.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

// The settings a configure command may change, in the order its messages list them: every
// key of the settings record except `module_active` and `module_type`.
const std::vector<std::string_view>& analysis_keys();

// The tab and the cell a command acts on, held weakly: a replay after the tab closed fails
// with CommandError instead of touching freed items.
class AnalysisCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  AnalysisCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell);
  PlotCell& cell() const;
  // Writes `values` into the settings and refreshes the module.
  void apply(const AnalysisValues& values) const;

 private:
  std::weak_ptr<PlotCell> cell_;
};

class SetStatsTableCommand : public AnalysisCommand {
 public:
  SetStatsTableCommand(const std::shared_ptr<PlotTab>& tab, const std::shared_ptr<PlotCell>& cell,
                       bool show)
      : AnalysisCommand(tab, cell), show_(show) {}
  std::string label() const override { return "Toggle Stats Table"; }
  std::any do_() override;
  void undo() override;

 private:
  void apply_table(bool show) const;
  bool show_;
  bool prev_ = false;
};

class ConfigureAnalysisCommand : public AnalysisCommand {
 public:
  // `prev`, when given and not empty, is what undo writes back; its keys must be among those
  // of `changes`. Without it the first `do_` takes the snapshot.
  ConfigureAnalysisCommand(const std::shared_ptr<PlotTab>& tab,
                           const std::shared_ptr<PlotCell>& cell, AnalysisValues changes,
                           std::optional<AnalysisValues> prev = std::nullopt);
  std::string label() const override { return "Configure Analysis"; }
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

 private:
  AnalysisValues changes_;
  std::optional<AnalysisValues> prev_;
};

class AddAnalysisModuleCommand : public AnalysisCommand {
 public:
  AddAnalysisModuleCommand(const std::shared_ptr<PlotTab>& tab,
                           const std::shared_ptr<PlotCell>& cell,
                           std::string module_type = default_module_type());
  std::string label() const override { return "Add Analysis Module"; }
  std::any do_() override;
  void undo() override;
  void for_each_item(const std::function<void(commands::ItemId&)>& visit) override;

  // The settings an add saves before it changes anything and its undo writes back: the
  // module type and every key a configure command may change.
  static const std::vector<std::string_view>& snapshot_keys();

 private:
  std::string module_type_;
  AnalysisValues prev_config_;
  bool replaced_module_ = false;
};

// Keeps the module's settings, so adding the module again brings back its configuration.
class RemoveAnalysisModuleCommand : public AnalysisCommand {
 public:
  RemoveAnalysisModuleCommand(const std::shared_ptr<PlotTab>& tab,
                              const std::shared_ptr<PlotCell>& cell)
      : AnalysisCommand(tab, cell) {}
  std::string label() const override { return "Remove Analysis Module"; }
  std::any do_() override;
  void undo() override;

 private:
  bool table_was_visible_ = false;
};

}  // namespace trazzo::plotting
