#pragma once
// The two undoable template commands of a plot tab. Each snapshots the tab before its first
// run (grid, every cell's title and axes, every series' kind, axis and factors by slot, the
// current template and the bookkeeping); undo puts that snapshot back, the template and its
// state into the tab's record.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

struct TabSnapshot;

class TemplateCommand : public commands::Command {
 public:
  ~TemplateCommand() override;
  bool undoable() const override { return true; }
  void undo() override;

 protected:
  explicit TemplateCommand(std::shared_ptr<TemplateTab> tab);
  // The tab, or CommandError once it is closed.
  TemplateTab& tab() const;
  void take_snapshot_once();

 private:
  std::weak_ptr<TemplateTab> tab_;
  std::unique_ptr<TabSnapshot> snapshot_;
};

// Applies a template file (by its path) or a template held in memory to the tab.
class ApplyTemplateCommand : public TemplateCommand {
 public:
  ApplyTemplateCommand(std::shared_ptr<TemplateTab> tab, std::optional<std::string> template_path,
                       std::shared_ptr<Template> tmpl = nullptr);
  std::string label() const override { return label_; }
  std::any do_() override;

 private:
  void apply(TemplateTab& target);
  std::optional<std::string> path_;
  std::shared_ptr<Template> template_;
  std::string label_;
};

// Drops the tab's template and unlocks every cell's axes.
class ClearTemplateCommand : public TemplateCommand {
 public:
  explicit ClearTemplateCommand(std::shared_ptr<TemplateTab> tab)
      : TemplateCommand(std::move(tab)) {}
  std::string label() const override { return "Clear Template"; }
  std::any do_() override;
};

}  // namespace trazzo::templates
