#pragma once

#include <any>
#include <functional>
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

// A plot tab: it owns its history, made by the first command recorded for it, so
// the history goes with the tab.
class HistoryHost {
 public:
  virtual ~HistoryHost() = default;

 private:
  friend class CommandBus;
  std::unique_ptr<History> undo_history_;
};

// Runs every plot edit and records undoable ones in their tab's history. Commands run
// on the UI thread; other threads hand their dispatch to it.
class CommandBus {
 public:
  using Tab = std::shared_ptr<HistoryHost>;
  using Listener = std::function<void(const Tab&)>;

  // Listeners mirror plot contents in other UI and run after every command, undo and
  // redo. A second registration under the same name is ignored.
  void add_listener(const std::string& name, Listener listener);

  // Runs `command` now and returns what its `do_` returned. A failing `do_` changes
  // nothing: no record, no dirty mark, no listener call.
  std::any dispatch(const std::shared_ptr<Command>& command);

  // Without a tab these act on the active tab. They return false when there is
  // nothing to do. A failing replay keeps its entry and passes the error on.
  bool undo(const Tab& subplot = nullptr);
  bool redo(const Tab& subplot = nullptr);
  std::optional<std::string> undo_label(const Tab& subplot = nullptr) const;
  std::optional<std::string> redo_label(const Tab& subplot = nullptr) const;

  // Called after every command, undo and redo that did something.
  void set_workspace_marker(std::function<void()> mark_dirty);
  // Tells which plot tab the user is looking at.
  void set_active_subplot_provider(std::function<Tab()> active_subplot);

 private:
  History* history_of(const Tab& subplot, bool create) const;
  Tab active_subplot() const;
  void mark_workspace_dirty() const;
  void notify(const Tab& subplot) const;
  bool replay(const Tab& subplot, bool is_undo);

  mutable std::mutex lock_;  // held while a history's lists change
  mutable std::mutex listeners_lock_;
  std::vector<std::pair<std::string, Listener>> listeners_;
  std::function<void()> mark_dirty_;
  std::function<Tab()> active_subplot_;
};

// The one bus of the program.
CommandBus& bus();

}  // namespace trazzo::commands
