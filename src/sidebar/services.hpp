#pragma once
// What the sidebar needs of the application shell, reached as
// core::app().services<SidebarServices>(): notifications, a save-path prompt, theme colours
// for its dialogs. The shell installs its own; until then toasts go to the log, saving is
// refused and dialogs take fixed colours.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "data/load_result.hpp"
#include "document/document.hpp"
#include "gui/context_menu.hpp"
#include "gui/item.hpp"
#include "loaders/load_with_time_column.hpp"

namespace trazzo::sidebar {

class FileWidget;

enum class ToastKind { info, success, warning, error };

struct SaveRequest {
  std::string title;
  std::string filter_description;
  std::string pattern;  // extension without the dot
  std::filesystem::path proposed;
};

class FileWidget;

struct SidebarServices {
  std::function<void(ToastKind, std::string)> toast{};
  // Calls back on the UI thread with the chosen path, or nothing when cancelled.
  std::function<void(SaveRequest, std::function<void(std::optional<std::filesystem::path>)>)>
      save_dialog{};
  // The row of a new file record that another part of the program shows in its own way (a live
  // stream's); null for an ordinary file row.
  std::function<std::shared_ptr<FileWidget>(document::Id file)> make_file_row{};
  // Entries of other parts of the program for one file's menu, added just before "Close File".
  std::function<void(FileWidget& file, gui::Item& menu)> extra_file_entries{};
  // The entries of a file menu's "Create Plot from Template" submenu, acting on `files`;
  // without it the submenu shows disabled.
  std::function<std::vector<gui::ContextMenuItem>(
      const std::vector<std::shared_ptr<FileWidget>>& files)>
      template_submenu{};
  // Colours of the active theme by role name ("success", "warning", "error", "muted_text",
  // "info", "plot_bg") for the sidebar's dialogs.
  std::function<ImVec4(std::string_view role)> theme_color{};
};
// Every hook above, for the wiring test; a hook added to SidebarServices goes here too.
constexpr auto hooks_of(std::type_identity<SidebarServices>) {
  return std::tuple{core::hook("toast", &SidebarServices::toast),
                    core::hook("save_dialog", &SidebarServices::save_dialog),
                    core::hook("make_file_row", &SidebarServices::make_file_row),
                    core::hook("extra_file_entries", &SidebarServices::extra_file_entries),
                    core::hook("template_submenu", &SidebarServices::template_submenu),
                    core::hook("theme_color", &SidebarServices::theme_color)};
}

// Any thread: the toast is shown on the UI thread.
void show_toast(ToastKind kind, std::string message);
// The shell's theme colour for `role`; fixed colours for a dark theme until it lends them.
ImVec4 dialog_color(std::string_view role);

}  // namespace trazzo::sidebar
