#pragma once
// The workspace commands: Save, Save As and Open, each running the workspace's file work
// (workspace/serializer.hpp) on a worker behind a modal progress popup. One guard serialises saves
// and loads: a request made while either runs is dropped. UI thread only, unless a comment says
// otherwise.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/hooks.hpp"

namespace trazzo::app {

// What the commands need of the window, reached as
// core::app().services<WorkspaceCommandServices>(); the main window fills it at start-up.
struct WorkspaceCommandServices {
  // Runs on the UI thread with the chosen path, or nothing when the user cancelled.
  using PathChosen = std::function<void(std::optional<std::filesystem::path>)>;

  // Adds an empty plot book with this label; unset: a new workspace has no book.
  std::function<void(const std::string& label)> add_plot_book{};
  // The modal progress window of a save or a load: opens the window titled `title` when it is
  // not open and shows the status and fraction; with `on_cancel`, the window has a "Cancel"
  // button that calls it. Unset: no window.
  std::function<void(std::string_view title, const std::string& status, float fraction,
                     std::function<void()> on_cancel)>
      show_progress{};
  std::function<void(std::string_view title)> close_progress{};

  // Unset: the command asks nothing and does nothing.
  std::function<void(PathChosen chosen)> save_path{};  // "Save Workspace As"
  std::function<void(PathChosen chosen)> open_path{};  // "Load Workspace"
};
// Every hook above, for the wiring test; a hook added to WorkspaceCommandServices goes here too.
constexpr auto hooks_of(std::type_identity<WorkspaceCommandServices>) {
  return std::tuple{core::hook("add_plot_book", &WorkspaceCommandServices::add_plot_book),
                    core::hook("show_progress", &WorkspaceCommandServices::show_progress),
                    core::hook("close_progress", &WorkspaceCommandServices::close_progress),
                    core::hook("save_path", &WorkspaceCommandServices::save_path),
                    core::hook("open_path", &WorkspaceCommandServices::open_path)};
}

// The config key of the folder a workspace was last saved to or opened from, kept across starts.
inline constexpr std::string_view workspace_folder_key = "last_workspace_folder";
inline constexpr std::string_view saving_title = "Saving Workspace...";
inline constexpr std::string_view loading_title = "Loading Workspace...";
// The question a load asks before it reads files that the workspace names outside itself.
inline constexpr std::string_view outside_files_title = "Read Files Outside the Workspace?";

// "plan" -> "plan.trazzo", "plan.zip" -> "plan.zip.trazzo"; "PLAN.TRAZZO" stays.
std::filesystem::path with_workspace_extension(std::filesystem::path path);

// Writes to the workspace's own file, or asks for one when the workspace is untitled.
// `on_complete` runs once, on the UI thread, after a successful save only.
void save_current_workspace(std::function<void()> on_complete = {});
void save_workspace_dialog(std::function<void()> on_complete = {});
void save_workspace_to(const std::filesystem::path& path, std::function<void()> on_complete = {});

// Asks for a workspace file and loads it. The caller has settled unsaved changes first.
void load_workspace_dialog();
// Loads `path`; `settled` runs once on the UI thread when the load has ended either way.
void load_workspace_file(const std::filesystem::path& path, std::function<void()> settled = {});

// Replaces the open workspace by an empty one with one book (UI thread).
void start_new_workspace();

// A save or a load is running. Any thread.
bool operation_running();
// Whether the running operation is a load, and a way to end it: its progress window closes at
// once, and what it reads is dropped when the read returns (a read can block on a file).
bool load_running();
void cancel_load();
// Whether the running save, or the last one, has put its file in place: it may still be
// finishing. Any thread.
bool save_wrote_its_file();
// Waits for the worker of the last save or load to end (tests, shutdown). Not on the UI
// thread while a worker still needs it.
void join_worker();

}  // namespace trazzo::app
