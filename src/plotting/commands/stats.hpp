#pragma once
// Commands that change a plot cell's analysis module: add, remove, configure and show or hide
// its results table. The plot menu, the module's own controls and the add-on API build the
// same commands; each is one undo step of the cell's plot tab.
//
// Each edits the cell's module record in a live document by uid (document/model.hpp), and the
// binder shows the change on the cell. Each is made from the document and the cell's uid
// (tab_command.hpp makes them for the live document).

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "plotting/modules/analysis_config.hpp"

namespace trazzo::plotting {

class PlotCell;

// The settings a configure command may change, in the order its messages list them: every
// key of the settings record except `module_active` and `module_type`.
const std::vector<std::string_view>& analysis_keys();

// The cell a command acts on, by uid: a replay after the cell went fails with CommandError.
class AnalysisCommand : public commands::Command {
 public:
  bool undoable() const override { return true; }

 protected:
  AnalysisCommand(document::Model& model, document::Id cell) : model_(&model), cell_(cell) {}
  // The settings the record holds, over the defaults of the keys it lacks.
  AnalysisConfig settings() const;
  bool table_shown() const;
  // Writes `values` into the record's settings, with whether the results table shows.
  void write(const AnalysisValues& values, std::optional<bool> table = std::nullopt) const;
  void show_table(bool shown) const;
  document::Id cell_uid() const { return cell_; }
  // The item that shows the cell of the live document; none for another document's.
  PlotCell* item() const;

 private:
  document::Model* model_;
  document::Id cell_;
};

class SetStatsTableCommand : public AnalysisCommand {
 public:
  SetStatsTableCommand(document::Model& model, document::Id cell, bool show)
      : AnalysisCommand(model, cell), show_(show) {}
  std::string label() const override { return "Toggle Stats Table"; }
  std::any do_() override;
  void undo() override;

 private:
  bool show_;
  bool prev_ = false;
};

class ConfigureAnalysisCommand : public AnalysisCommand {
 public:
  // `prev`, when given and not empty, is what undo writes back; its keys must be among those
  // of `changes`. Without it the first `do_` takes the snapshot.
  ConfigureAnalysisCommand(document::Model& model, document::Id cell, AnalysisValues changes,
                           std::optional<AnalysisValues> prev = std::nullopt);
  std::string label() const override { return "Configure Analysis"; }
  std::any do_() override;
  void undo() override;

 private:
  void check();
  AnalysisValues changes_;
  std::optional<AnalysisValues> prev_;
};

class AddAnalysisModuleCommand : public AnalysisCommand {
 public:
  AddAnalysisModuleCommand(document::Model& model, document::Id cell,
                           std::string module_type = default_module_type());
  std::string label() const override { return "Add Analysis Module"; }
  std::any do_() override;
  void undo() override;

  // The settings an add saves before it changes anything and its undo writes back: the
  // module type and every key a configure command may change.
  static const std::vector<std::string_view>& snapshot_keys();

 private:
  void check() const;
  std::string module_type_;
  AnalysisValues prev_config_;
  bool replaced_module_ = false;
};

// Keeps the module's settings, so adding the module again brings back its configuration.
class RemoveAnalysisModuleCommand : public AnalysisCommand {
 public:
  RemoveAnalysisModuleCommand(document::Model& model, document::Id cell)
      : AnalysisCommand(model, cell) {}
  std::string label() const override { return "Remove Analysis Module"; }
  std::any do_() override;
  void undo() override;

 private:
  bool table_was_visible_ = false;
};

}  // namespace trazzo::plotting
