#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace trazzo::core {

// What the workspace identity needs of the main window: its title, and a wake so that a
// change made outside the frame loop shows at once. Both may be called from any thread; the
// shell's binding hands them to the UI thread.
struct WorkspaceWindow {
  std::function<void(const std::string& title)> set_title;
  std::function<void()> wake;
};

// The identity of the open workspace: its file (none while Untitled), the unsaved flag and the
// main window's title that shows both: "<name>[*] - Trazzo".
class WorkspaceState {
 public:
  class SuppressScope {
   public:
    explicit SuppressScope(WorkspaceState& state);
    ~SuppressScope();
    SuppressScope(const SuppressScope&) = delete;
    SuppressScope& operator=(const SuppressScope&) = delete;

   private:
    WorkspaceState& state_;
  };

  // Binds the main window once the shell has built it; clears whatever start-up marked.
  void init(WorkspaceWindow window);
  bool is_bound() const;

  bool dirty() const;
  std::optional<std::filesystem::path> path() const;
  // The folder of the workspace file last saved or opened, kept when a new workspace starts;
  // none before the first.
  std::optional<std::filesystem::path> last_folder() const;
  // "Untitled", or the stem of the workspace file.
  std::string name() const;
  // "MyProject* - Trazzo"
  std::string title() const;

  // Records an edit; ignored while a suppress scope is open on any thread.
  void mark_dirty();
  void mark_saved(const std::filesystem::path& path);
  void mark_loaded(const std::filesystem::path& path);
  void reset_new();
  // While the returned scope lives, mark_dirty does nothing. Scopes nest.
  [[nodiscard]] SuppressScope suppress() { return SuppressScope(*this); }

 private:
  void update_title();

  mutable std::mutex mutex_;
  std::optional<WorkspaceWindow> window_;
  std::optional<std::filesystem::path> path_;
  std::optional<std::filesystem::path> last_folder_;
  bool dirty_ = false;
  int suppress_ = 0;
};

// The one workspace identity of the process.
WorkspaceState& workspace_state();

}  // namespace trazzo::core
