#pragma once

#include <any>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "commands/identity.hpp"

namespace trazzo::commands {

// Bad arguments, a missing object, or an impossible operation in a command.
class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by the base class for an operation a command class does not provide.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// One plot edit. A command is built from plain handles and values captured when it is
// made, so the UI and the add-on API build the very same object; redo calls `do_` again
// on it, so it keeps everything both directions need. A command that fails leaves the
// state as it was.
class Command {
 public:
  virtual ~Command() = default;

  // The name of the action shown after "Undo " or "Redo " and written to the log.
  virtual std::string label() const { return "command"; }

  // Only undoable commands with a plot tab are recorded.
  virtual bool undoable() const { return false; }

  // Performs the edit; the bus hands the result to the dispatcher (a redo drops it).
  virtual std::any do_();

  // Reverses `do_`; called only for recorded commands.
  virtual void undo();

  // Visits every item id the command holds, so that a replay acts on live items.
  virtual void for_each_item(const std::function<void(ItemId&)>& visit);

  // The uid of the plot tab record whose history records the command; no_tab for edits of
  // files and books.
  TabUid history_tab = no_tab;
};

}  // namespace trazzo::commands
