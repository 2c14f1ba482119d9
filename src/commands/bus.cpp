#include "commands/bus.hpp"

#include "core/logging.hpp"

namespace trazzo::commands {
namespace {

const core::Logger& debug_logger() { return core::debug_logger(); }

// Numbers one run of a command for as long as it lasts, a failing one too.
class Run {
 public:
  Run(std::uint64_t& running, std::uint64_t& runs) : running_(running), before_(running) {
    running_ = ++runs;
  }
  ~Run() { running_ = before_; }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

 private:
  std::uint64_t& running_;
  std::uint64_t before_;
};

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
  const Run run(running_, runs_);
  std::any result = command->do_();
  mark_workspace_dirty();
  const Tab tab = command->history_tab;
  if (command->undoable() && tab != no_tab) {
    std::lock_guard guard(lock_);
    histories_[tab].record(command);
  }
  notify(tab);
  return result;
}

bool CommandBus::undo(Tab tab) { return replay(tab, true); }

bool CommandBus::redo(Tab tab) { return replay(tab, false); }

bool CommandBus::replay(Tab tab, bool is_undo) {
  if (tab == no_tab) tab = active_tab();
  const Run run(running_, runs_);
  bool done = false;
  {
    std::lock_guard guard(lock_);
    const auto found = histories_.find(tab);
    if (found == histories_.end()) return false;
    done = is_undo ? found->second.undo() : found->second.redo();
  }
  if (done) {
    mark_workspace_dirty();
    notify(tab);
  }
  return done;
}

std::optional<std::string> CommandBus::undo_label(Tab tab) const {
  const History* history = history_of(tab == no_tab ? active_tab() : tab);
  return history ? history->peek_undo() : std::nullopt;
}

std::optional<std::string> CommandBus::redo_label(Tab tab) const {
  const History* history = history_of(tab == no_tab ? active_tab() : tab);
  return history ? history->peek_redo() : std::nullopt;
}

void CommandBus::drop_histories(const std::function<bool(Tab)>& gone) {
  std::lock_guard guard(lock_);
  std::erase_if(histories_, [&](const auto& entry) { return gone(entry.first); });
}

void CommandBus::set_workspace_marker(std::function<void()> mark_dirty) {
  mark_dirty_ = std::move(mark_dirty);
}

void CommandBus::set_active_tab_provider(std::function<Tab()> active_tab) {
  active_tab_ = std::move(active_tab);
}

const History* CommandBus::history_of(Tab tab) const {
  const auto found = histories_.find(tab);
  return found == histories_.end() ? nullptr : &found->second;
}

CommandBus::Tab CommandBus::active_tab() const {
  if (!active_tab_) return no_tab;
  try {
    return active_tab_();
  } catch (...) {
    return no_tab;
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

void CommandBus::notify(Tab tab) const {
  std::vector<Listener> snapshot;
  {
    std::lock_guard guard(listeners_lock_);
    for (const auto& entry : listeners_) snapshot.push_back(entry.second);
  }
  for (const auto& listener : snapshot) {
    try {
      listener(tab);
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
