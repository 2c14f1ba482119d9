#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command.hpp"

namespace trazzo::commands {

// The undo and redo lists of one plot tab: unbounded, never merged.
class History {
 public:
  void record(std::shared_ptr<Command> command);
  bool undo();
  bool redo();
  std::optional<std::string> peek_undo() const;
  std::optional<std::string> peek_redo() const;

 private:
  // Replays the top of `from`; it moves to `to` only once the replay succeeded, so a
  // failed replay keeps its entry where it was.
  bool replay(std::vector<std::shared_ptr<Command>>& from,
              std::vector<std::shared_ptr<Command>>& to, const char* verb, const char* nothing,
              bool forward_direction);

  std::vector<std::shared_ptr<Command>> undo_;
  std::vector<std::shared_ptr<Command>> redo_;
};

// Runs every plot edit and records undoable ones in the history of their tab's record, made by
// the first command recorded for it; whoever removes tab records drops their histories
// (drop_histories). Commands run on the UI thread; other threads hand their dispatch to it.
class CommandBus {
 public:
  using Tab = TabUid;
  using Listener = std::function<void(Tab)>;

  // Listeners mirror plot contents in other UI and run after every command, undo and
  // redo. A second registration under the same name is ignored.
  void add_listener(const std::string& name, Listener listener);

  // Runs `command` now and returns what its `do_` returned. A failing `do_` changes
  // nothing: no record, no dirty mark, no listener call.
  std::any dispatch(const std::shared_ptr<Command>& command);

  // Without a tab these act on the active tab. They return false when there is
  // nothing to do. A failing replay keeps its entry and passes the error on.
  bool undo(Tab tab = no_tab);
  bool redo(Tab tab = no_tab);
  std::optional<std::string> undo_label(Tab tab = no_tab) const;
  std::optional<std::string> redo_label(Tab tab = no_tab) const;

  // Which run of a command is under way: a number of its own for each dispatch, undo and redo,
  // none (0) between them. What reacts to the changes a command makes tells them from others
  // by it, and hears through a listener that the run ended well.
  std::uint64_t running() const { return running_; }

  // Drops the history of every tab for which `gone` holds (its record was removed).
  void drop_histories(const std::function<bool(Tab)>& gone);

  // Called after every command, undo and redo that did something.
  void set_workspace_marker(std::function<void()> mark_dirty);
  // Tells which plot tab the user is looking at (no_tab for none).
  void set_active_tab_provider(std::function<Tab()> active_tab);

 private:
  const History* history_of(Tab tab) const;
  Tab active_tab() const;
  void mark_workspace_dirty() const;
  void notify(Tab tab) const;
  bool replay(Tab tab, bool is_undo);

  mutable std::mutex lock_;  // held while a history's lists change
  mutable std::mutex listeners_lock_;
  std::vector<std::pair<std::string, Listener>> listeners_;
  std::map<Tab, History> histories_;
  std::uint64_t running_ = 0;
  std::uint64_t runs_ = 0;
  std::function<void()> mark_dirty_;
  std::function<Tab()> active_tab_;
};

// The one bus of the program.
CommandBus& bus();

}  // namespace trazzo::commands
