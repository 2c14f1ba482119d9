#include "core/workspace_state.hpp"

#include "core/version.hpp"

namespace trazzo::core {

WorkspaceState::SuppressScope::SuppressScope(WorkspaceState& state) : state_(state) {
  std::lock_guard lock(state_.mutex_);
  ++state_.suppress_;
}

WorkspaceState::SuppressScope::~SuppressScope() {
  std::lock_guard lock(state_.mutex_);
  --state_.suppress_;
}

void WorkspaceState::init(WorkspaceWindow window) {
  {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
    dirty_ = false;
  }
  update_title();
}

bool WorkspaceState::is_bound() const {
  std::lock_guard lock(mutex_);
  return window_.has_value();
}

bool WorkspaceState::dirty() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

std::optional<std::filesystem::path> WorkspaceState::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

std::optional<std::filesystem::path> WorkspaceState::last_folder() const {
  std::lock_guard lock(mutex_);
  return last_folder_;
}

std::string WorkspaceState::name() const {
  const auto p = path();
  return p ? p->stem().string() : "Untitled";
}

std::string WorkspaceState::title() const {
  return name() + (dirty() ? "*" : "") + " - " + std::string(app_name);
}

void WorkspaceState::mark_dirty() {
  {
    std::lock_guard lock(mutex_);
    if (suppress_ != 0 || dirty_) return;
    dirty_ = true;
  }
  update_title();
}

void WorkspaceState::mark_saved(const std::filesystem::path& path) {
  {
    std::lock_guard lock(mutex_);
    path_ = path;
    last_folder_ = path.parent_path();
    dirty_ = false;
  }
  update_title();
}

void WorkspaceState::mark_loaded(const std::filesystem::path& path) { mark_saved(path); }

void WorkspaceState::reset_new() {
  {
    std::lock_guard lock(mutex_);
    path_.reset();
    dirty_ = false;
  }
  update_title();
}

void WorkspaceState::update_title() {
  std::optional<WorkspaceWindow> window;
  {
    std::lock_guard lock(mutex_);
    window = window_;
  }
  if (!window) return;
  // The window may already be gone during shutdown: the state change stands regardless.
  try {
    if (window->set_title) window->set_title(title());
    if (window->wake) window->wake();
  } catch (...) {
  }
}

WorkspaceState& workspace_state() {
  static WorkspaceState state;
  return state;
}

}  // namespace trazzo::core
