#pragma once
// The two undoable template commands of a plot tab. Each names the tab by its record's uid in a
// live document and edits that document (a RecordTab, record_tab.hpp); the binder shows each edit
// on the window. Before its first run a command keeps what the records it may change hold (the
// grid and its ratios, every cell's title and axis labels, every series' type, Y axis and
// factors, every cell's bands, the template block), and what only the window holds of the cells
// (each axis's ends and locks); undo writes all of it back.
//
// Each command can be made from a model and the tab's uid alone, or from the tab's template side
// in the window, for the program's own document with the tab's history.

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "document/fwd.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

class RecordTab;
struct TabSnapshot;

class TemplateCommand : public commands::Command {
 public:
  ~TemplateCommand() override;
  bool undoable() const override { return true; }
  void undo() override;

 protected:
  TemplateCommand(document::Model& model, document::Id tab);
  // Runs `change` on the tab's records, first keeping what they hold; a change that fails puts
  // that back. A tab the document no longer holds is a CommandError.
  void change_records(const std::function<void(RecordTab&)>& change);

 private:
  document::Model* model_;
  document::Id tab_;
  std::unique_ptr<TabSnapshot> snapshot_;
};

// Applies a template file (by its path) or a template held in memory to the tab. A file is read
// when the command first runs; a redo applies what it read then.
class ApplyTemplateCommand : public TemplateCommand {
 public:
  ApplyTemplateCommand(document::Model& model, document::Id tab,
                       std::optional<std::string> template_path,
                       std::shared_ptr<Template> tmpl = nullptr);
  std::string label() const override { return label_; }
  std::any do_() override;

 private:
  void check_and_name();
  void apply(RecordTab& target);
  std::optional<std::string> path_;
  std::shared_ptr<Template> template_;
  std::shared_ptr<Template> read_;  // the file's template, once the first run read it
  std::string label_;
};

// Drops the tab's template and unlocks every cell's axes.
class ClearTemplateCommand : public TemplateCommand {
 public:
  ClearTemplateCommand(document::Model& model, document::Id tab) : TemplateCommand(model, tab) {}
  std::string label() const override { return "Clear Template"; }
  std::any do_() override;
};

// A template command on the record of `tab`, one undo step of the tab's history; CommandError
// when the tab has no record (it is closed).
template <class C, class... Args>
std::shared_ptr<C> tab_command(const std::shared_ptr<TemplateTab>& tab, Args&&... args) {
  const auto record = tab ? tab->record() : std::nullopt;
  if (!record) throw commands::CommandError("The plot tab is gone");
  auto command = std::make_shared<C>(*record->model, record->uid, std::forward<Args>(args)...);
  command->history_tab = tab->history_tab();
  return command;
}

}  // namespace trazzo::templates
