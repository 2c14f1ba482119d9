#pragma once
// The main window: the menu bar (File, Edit, Settings, Add-ons when experimental features are
// on, About), the sidebar frame and the plot area with its row of book tabs, and the shell's
// commands that act on them.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "core/unsaved_changes_guard.hpp"
#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "perf/census.hpp"
#include "platform/crash_diagnostics.hpp"
#include "platform/file_dialog.hpp"

namespace trazzo::app {

// The parts of the main window that the shell's commands act on. create_main_ui sets them;
// they are read-only elsewhere, and empty before. The sidebar keeps its own file area.
struct MainWindow {
  gui::Context* context{};
  std::weak_ptr<gui::TabBar> plot_book_tab_bar{};
  std::weak_ptr<gui::ChildWindow> sidebar_window{};
};
const MainWindow& main_window();

// Builds the main window on the viewport's root, fills the program's hooks (start_up) and makes
// the first book. Reads experimental_features_enabled once.
std::shared_ptr<gui::Window> create_main_ui(gui::Context& context, gui::Appearance& appearance);

// A wrapped text tooltip shown while `target` (a child of `parent`) is hovered; it wraps at
// `wrap_width` pixels (0: its window's edge).
void add_tooltip(gui::Item& parent, const std::shared_ptr<gui::Item>& target, std::string text,
                 float wrap_width = 0);

// A plot book with its first plot tab, labelled `label` or "Book <count+1>".
std::shared_ptr<gui::Tab> add_plot_book(gui::TabBar& bar,
                                        std::optional<std::string> label = std::nullopt);

// The unsaved-changes guard as the shell wires it: the prompt is the "Unsaved Changes" dialog.
core::GuardServices guard_services();
// File commands that discard the open workspace pass the guard first.
void new_workspace_callback();
// File > "Open Workspace...": the guard, then the "Load Workspace" dialog.
void load_workspace_callback();
// Opens a workspace file named elsewhere (dropped, chosen with data files, command line)
// through the guard; `settled` runs on the UI thread once the question and load are over.
void open_workspace_file(const std::filesystem::path& path, std::function<void()> settled);
// File > "Open Data Files...": opens the open-files dialog and returns at once; the chosen
// paths go to the loading queue (through loaders::load_timeseries_data) on the UI thread.
void show_open_file();
// What the dialog asks for: its title, start folder, several files, the data file types.
platform::OpenFilesRequest open_data_files_request();
// What the shell's commands are lent, reached as core::app().services<ShellServices>().
struct ShellServices {
  // The file dialogs of show_open_file, "Load Workspace", "Save Workspace As" and the exports.
  // Unset: the native ones where this machine has them, else the program's own.
  std::shared_ptr<platform::FileDialog> file_dialog{};
};
// Every hook above, for the wiring test; a hook added to ShellServices goes here too.
constexpr auto hooks_of(std::type_identity<ShellServices>) {
  return std::tuple{core::hook("file_dialog", &ShellServices::file_dialog)};
}
// The file dialog the program uses (a test may have lent its own), and the window it opens over.
std::shared_ptr<platform::FileDialog> program_file_dialog();
std::string program_dialog_parent();
// The window's close button asks the guard ("quitting") and then closes the viewport.
void on_close_request(gui::Viewport& viewport);
// Binds the workspace identity to the main window's title, once start-up is over: whatever
// start-up marked does not count as an edit.
void bind_workspace_title();

// --- what the start-up (app/start_up.hpp) fills for the main window ---------------------------

// One step of the census of what the window's visible plots draw (the sidebar's not counted),
// as the performance monitor takes it: the scan when the step ended it.
std::optional<perf::Scan> step_plot_census(gui::Viewport& viewport, perf::CensusWalk& walk,
                                           double budget_s);
// The performance monitor's reading of the window.
void wire_performance_monitor(gui::Viewport& viewport);
// The plot books' services and the plot tab the undo history acts on.
void wire_plot_books(gui::Appearance& appearance, const std::shared_ptr<gui::TabBar>& book_bar);
// What the plots read of the window: its sidebar, its display scale, its small plots' colour.
void wire_window_services(gui::Appearance& appearance);
// The program's keys: the shortcuts, Escape in the sidebar, a plot cell's Ctrl keys.
void setup_keyboard_shortcuts(gui::Viewport& viewport);
// The toasts that tell of the settings file and the proxy password.
void wire_settings_file_notice();
// What the start tells of the places it cannot write: the settings folder, when
// `settings_problem` says why it cannot be written, and the crash log when it is not where it
// belongs; nothing when both are where they belong.
std::optional<std::string> start_write_notice(const std::optional<std::string>& settings_problem,
                                              const platform::CrashLogPlace& crash_log);
// Tells once, in a warning toast and the log, what start_write_notice says of the settings
// folder as it is now and of `crash_log`; later failed saves of the settings are then only
// logged.
void tell_what_start_cannot_write(const platform::CrashLogPlace& crash_log);
// The workspace commands' dialogs, progress window and new books in `book_bar`.
void wire_workspace_commands(const std::shared_ptr<gui::TabBar>& book_bar);
// The plot toolbar's screenshot and SVG buttons, what the export reads of the window, and the
// save dialog of a file row's "Export File".
void wire_exports(gui::Viewport& viewport, gui::Appearance& appearance);

}  // namespace trazzo::app
