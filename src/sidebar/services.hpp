#pragma once
// What the sidebar needs of the application shell, reached as
// core::app().services<SidebarServices>(): notifications and a save-path prompt. The shell
// installs its own; until then toasts go to the log and saving is refused.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "gui/context_menu.hpp"
#include "gui/item.hpp"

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
  std::function<void(ToastKind, std::string)> toast;
  // Calls back on the UI thread with the chosen path, or nothing when cancelled.
  std::function<void(SaveRequest, std::function<void(std::optional<std::filesystem::path>)>)>
      save_dialog;
  // Opens a workspace file through the unsaved-changes guard; calls `settled` once on the UI
  // thread when the question is over: opened, cancelled or failed.
  std::function<void(std::filesystem::path, std::function<void()> settled)> open_workspace;
  // Entries of other parts of the program for one file's menu, added just before "Close File".
  std::function<void(FileWidget& file, gui::Item& menu)> extra_file_entries;
  // The entries of a file menu's "Create Plot from Template" submenu, acting on `files`;
  // without it the submenu shows disabled.
  std::function<std::vector<gui::ContextMenuItem>(
      const std::vector<std::shared_ptr<FileWidget>>& files)>
      template_submenu;
};

void show_toast(ToastKind kind, std::string message);

}  // namespace trazzo::sidebar
