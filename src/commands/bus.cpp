#include "commands/bus.hpp"

#include "core/logging.hpp"

namespace trazzo::commands {
namespace {

const core::Logger& debug_logger() { return core::debug_logger(); }

}  // namespace

void History::record(std::shared_ptr<Command> command) {
  undo_.push_back(std::move(command));
  redo_.clear();
  debug_logger().info("[undo] recorded '{}' (undo={}, redo={})", undo_.back()->label(),
                      undo_.size(), redo_.size());
}

bool History::undo() { return replay(undo_, redo_, "undid", "undo", false); }

bool History::redo() { return replay(redo_, undo_, "redid", "redo", true); }

bool History::replay(std::vector<std::shared_ptr<Command>>& from,
                     std::vector<std::shared_ptr<Command>>& to, const char* verb,
                     const char* nothing, bool forward_direction) {
  if (from.empty()) {
    debug_logger().info("[undo] nothing to {}", nothing);
    return false;
  }
  const std::shared_ptr<Command> command = from.back();
  refresh(*command);
  if (forward_direction) {
    command->do_();
  } else {
    command->undo();
  }
  from.pop_back();
  to.push_back(command);
  debug_logger().info("[undo] {} '{}' (undo={}, redo={})", verb, command->label(), undo_.size(),
                      redo_.size());
  return true;
}

std::optional<std::string> History::peek_undo() const {
  if (undo_.empty()) return std::nullopt;
  return undo_.back()->label();
}

std::optional<std::string> History::peek_redo() const {
  if (redo_.empty()) return std::nullopt;
  return redo_.back()->label();
}

void CommandBus::add_listener(const std::string& name, Listener listener) {
  std::lock_guard guard(listeners_lock_);
  for (const auto& entry : listeners_) {
    if (entry.first == name) return;
  }
  listeners_.emplace_back(name, std::move(listener));
}

std::any CommandBus::dispatch(const std::shared_ptr<Command>& command) {
  std::any result = command->do_();
  mark_workspace_dirty();
  const Tab subplot = command->subplot.lock();
  if (command->undoable() && subplot) {
    std::lock_guard guard(lock_);
    history_of(subplot, true)->record(command);
  }
  notify(subplot);
  return result;
}

bool CommandBus::undo(const Tab& subplot) { return replay(subplot, true); }

bool CommandBus::redo(const Tab& subplot) { return replay(subplot, false); }

bool CommandBus::replay(const Tab& subplot, bool is_undo) {
  const Tab tab = subplot ? subplot : active_subplot();
  bool done = false;
  {
    std::lock_guard guard(lock_);
    History* history = history_of(tab, false);
    if (!history) return false;
    done = is_undo ? history->undo() : history->redo();
  }
  if (done) {
    mark_workspace_dirty();
    notify(subplot ? subplot : active_subplot());
  }
  return done;
}

std::optional<std::string> CommandBus::undo_label(const Tab& subplot) const {
  const History* history = history_of(subplot ? subplot : active_subplot(), false);
  return history ? history->peek_undo() : std::nullopt;
}

std::optional<std::string> CommandBus::redo_label(const Tab& subplot) const {
  const History* history = history_of(subplot ? subplot : active_subplot(), false);
  return history ? history->peek_redo() : std::nullopt;
}

void CommandBus::set_workspace_marker(std::function<void()> mark_dirty) {
  mark_dirty_ = std::move(mark_dirty);
}

void CommandBus::set_active_subplot_provider(std::function<Tab()> active_subplot) {
  active_subplot_ = std::move(active_subplot);
}

History* CommandBus::history_of(const Tab& subplot, bool create) const {
  if (!subplot) return nullptr;
  if (!subplot->undo_history_ && create) subplot->undo_history_ = std::make_unique<History>();
  return subplot->undo_history_.get();
}

CommandBus::Tab CommandBus::active_subplot() const {
  if (!active_subplot_) return nullptr;
  try {
    return active_subplot_();
  } catch (...) {
    return nullptr;
  }
}

void CommandBus::mark_workspace_dirty() const {
  if (!mark_dirty_) return;
  try {
    mark_dirty_();
  } catch (...) {
    // Marking the workspace never makes a finished command fail.
  }
}

void CommandBus::notify(const Tab& subplot) const {
  std::vector<Listener> snapshot;
  {
    std::lock_guard guard(listeners_lock_);
    for (const auto& entry : listeners_) snapshot.push_back(entry.second);
  }
  for (const auto& listener : snapshot) {
    try {
      listener(subplot);
    } catch (...) {
      // A failing listener must not keep the others from running.
    }
  }
}

CommandBus& bus() {
  static CommandBus instance;
  return instance;
}

}  // namespace trazzo::commands
