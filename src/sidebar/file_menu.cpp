#include "sidebar/file_menu.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include "core/config_file.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"
#include "core/thread_pool.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "gui/context_menu.hpp"
#include "gui/menu.hpp"
#include "gui/ui_queue.hpp"
#include "loaders/file_export.hpp"
#include "sidebar/equation_channels.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/services.hpp"
#include "sidebar/split_view.hpp"

namespace trazzo::sidebar {

namespace {

// Shortened in the middle to `limit` characters.
std::string middle_ellipsis(const std::string& text, std::size_t limit = 35) {
  if (text.size() <= limit) return text;
  const std::size_t keep = limit - 3;
  return text.substr(0, (keep + 1) / 2) + "..." + text.substr(text.size() - keep / 2);
}

// While the split view shows, a file's menu acts on the checked files when the file is checked.
std::vector<std::shared_ptr<FileWidget>> file_menu_targets(FileWidget& file) {
  std::vector<std::shared_ptr<FileWidget>> targets;
  auto* split = active_split_view();
  for (const auto& item : split ? split->dragged_files(file.shared_from_this())
                                : selection().dragged_files(file.shared_from_this()))
    if (auto target = std::dynamic_pointer_cast<FileWidget>(item))
      targets.push_back(std::move(target));
  return targets;
}

// A fresh popup under `owner`, opened at the pointer on the next frame.
std::shared_ptr<gui::Popup> fresh_menu(gui::Item& owner) {
  for (const auto& child : owner.children())
    if (auto popup = std::dynamic_pointer_cast<gui::Popup>(child)) {
      popup->remove();
      break;
    }
  auto menu = owner.add<gui::Popup>("menu");
  menu->open();
  return menu;
}

template <class F>
void add_entry(gui::Item& menu, std::string label, F action) {
  auto entry = menu.add<gui::MenuItem>(std::move(label));
  entry->hooks.callback.add([action](gui::Item&) { action(); });
}

// Entries described as context menu items (separators, plain entries, submenus).
void add_items(gui::Item& menu, const std::vector<gui::ContextMenuItem>& items) {
  for (const auto& item : items) {
    switch (item.kind) {
      case gui::ContextMenuItem::Kind::separator:
        menu.add<gui::Separator>(item.label);
        break;
      case gui::ContextMenuItem::Kind::submenu:
        add_items(*menu.add<gui::Menu>(item.label), item.children);
        break;
      default:
        add_entry(menu, item.label, item.callback);
    }
  }
}

void add_template_submenu(gui::Item& menu, const std::vector<std::shared_ptr<FileWidget>>& files) {
  const std::string label = "Create Plot from Template";
  if (const auto& entries = core::app().services<SidebarServices>().template_submenu)
    add_items(menu, {gui::ContextMenuItem::submenu(label, entries(files))});
  else
    menu.add<gui::Menu>(label)->set_enabled(false);
}

// The inline rename row: Enter renames and closes the menu.
void add_rename(const std::shared_ptr<gui::Popup>& menu, const std::string& current,
                std::function<void(const std::string&)> apply) {
  gui::ContextMenuItem item;
  item.kind = gui::ContextMenuItem::Kind::rename;
  item.label = "Rename";
  item.rename_value = current;
  item.rename_callback = std::move(apply);
  gui::add_rename_item(*menu, menu, item);
}

core::ThreadPool& export_pool() {
  static core::ThreadPool pool("export", 2);
  return pool;
}

void add_group_submenu(gui::Item& menu, const std::vector<std::shared_ptr<FileWidget>>& targets) {
  const FileHeaders files(targets.begin(), targets.end());
  add_items(menu, {gui::ContextMenuItem::submenu("Add to Group", group_menu_children(files))});
}

void add_group_filters(gui::Item& menu, const std::vector<std::shared_ptr<FileWidget>>& targets) {
  add_items(menu, filter_menu_items(FileHeaders(targets.begin(), targets.end())));
}

}  // namespace

void rename_file(FileWidget& file, const std::string& new_name) {
  const std::string name(core::trim(new_name));
  if (name.empty() || name == file.label()) return;
  const std::string old = file.label();
  file.rename(name);
  core::debug_logger().info("File renamed from '{}' to '{}'", old, name);
  core::workspace_state().mark_dirty();  // the file's name is saved with the workspace
}

void show_file_context_menu(FileWidget& file) {
  const auto targets = file_menu_targets(file);
  // The tree is hidden while the split view shows: the menu then lives in the split view.
  auto* split = active_split_view();
  auto menu = fresh_menu(split ? *split->container() : static_cast<gui::Item&>(file));
  if (targets.size() > 1) {
    menu->add<gui::Separator>(std::to_string(targets.size()) + " files");
    add_template_submenu(*menu, targets);
    add_group_submenu(*menu, targets);
    add_group_filters(*menu, targets);
    add_entry(*menu, "Close " + std::to_string(targets.size()) + " Files",
              [targets] { close_files(targets); });
    return;
  }
  std::weak_ptr<FileWidget> weak = std::static_pointer_cast<FileWidget>(file.shared_from_this());
  menu->add<gui::Separator>(middle_ellipsis(file.label()));
  add_rename(menu, file.label(), [weak](const std::string& name) {
    if (auto f = weak.lock()) rename_file(*f, name);
  });
  add_template_submenu(*menu, targets);
  auto exports = menu->add<gui::Menu>("Export File");
  for (const std::string fmt : {"csv", "parquet"})
    add_entry(*exports, "Export to ." + fmt, [weak, fmt] {
      if (auto f = weak.lock()) show_export_file_dialog(*f, fmt);
    });
  add_group_submenu(*menu, targets);
  add_items(*menu, file_menu_item(file));
  add_group_filters(*menu, targets);
  if (const auto& extra_file_entries = core::app().services<SidebarServices>().extra_file_entries)
    extra_file_entries(file, *menu);
  add_entry(*menu, "Close File", [weak] {
    if (auto f = weak.lock()) close_files({f});
  });
}

void show_series_context_menu(SeriesWidget& row) {
  auto* file = row.file();
  if (!file) return;
  auto menu = fresh_menu(*file);
  std::weak_ptr<SeriesWidget> weak = std::static_pointer_cast<SeriesWidget>(row.shared_from_this());
  menu->add<gui::Separator>(middle_ellipsis(row.label()));
  add_rename(menu, row.label(), [weak](const std::string& name) {
    if (auto r = weak.lock()) r->rename(name);
  });
  add_items(*menu, series_menu_items(row, selection().dragged_series(row.shared_from_this())));
}

std::filesystem::path export_target(const std::filesystem::path& chosen, const std::string& fmt) {
  std::string text = chosen.string();
  if (!core::iends_with(text, "." + fmt)) text += "." + fmt;
  return core::path_from_utf8(text);
}

namespace {

constexpr std::string_view export_folder_key = "last_export_folder";

// Where an export proposes to write: the folder of the file's source, else the last folder
// exported to, else the home folder.
std::filesystem::path export_folder(const FileWidget& file) {
  const auto model = file.model();
  std::error_code error;
  if (model && model->file_path &&
      std::filesystem::is_directory(model->file_path->parent_path(), error))
    return model->file_path->parent_path();
  return core::remembered_folder(export_folder_key).value_or(core::home_folder());
}

// Whether `path` is the file the data was read from.
bool is_source(const files::FileModel& model, const std::filesystem::path& path) {
  std::error_code error;
  return model.file_path && std::filesystem::equivalent(*model.file_path, path, error);
}

// What an export proposes: the file's name ("/" made "-") with the format's extension, in
// export_folder; "-export" follows the name where that would name the source itself, which one
// "Replace" would then overwrite with the export.
std::filesystem::path proposed_export(const FileWidget& file, const std::string& fmt) {
  std::string name = file.label();
  std::replace(name.begin(), name.end(), '/', '-');
  const std::filesystem::path folder = export_folder(file);
  const std::filesystem::path proposed = folder / core::path_from_utf8(name + "." + fmt);
  if (!file.model() || !is_source(*file.model(), proposed)) return proposed;
  return folder / core::path_from_utf8(name + "-export." + fmt);
}

}  // namespace

void show_export_file_dialog(FileWidget& file, const std::string& fmt) {
  SaveRequest request{"Export to ." + fmt, core::to_upper(fmt) + " files (*." + fmt + ")", fmt,
                      proposed_export(file, fmt)};
  if (!core::app().services<SidebarServices>().save_dialog) {
    show_toast(ToastKind::error, "Export failed: no file dialog is available");
    return;
  }
  std::weak_ptr<FileWidget> weak = std::static_pointer_cast<FileWidget>(file.shared_from_this());
  core::app().services<SidebarServices>().save_dialog(
      std::move(request), [weak, fmt](std::optional<std::filesystem::path> chosen) {
        auto f = weak.lock();
        if (!chosen || chosen->empty() || !f) return;
        const auto path = export_target(*chosen, fmt);
        // Nothing is written to a folder the user did not choose, nor over the source of a file
        // whose data is still read from it.
        std::error_code error;
        std::string why;
        if (!std::filesystem::is_directory(path.parent_path(), error))
          why = "the folder " + core::utf8_path(path.parent_path()) + " does not exist";
        else if (const auto& model = *f->model();
                 model.is_lazy() && !model.restored_from_workspace && is_source(model, path))
          why = "Trazzo reads " + core::utf8_path(path.filename()) +
                " on demand while the file is open, so it cannot be replaced; export to "
                "another name";
        if (!why.empty()) {
          core::error_logger().error("Error exporting file '{}': {}", f->label(), why);
          show_toast(ToastKind::error, "Export failed: " + why);
          return;
        }
        std::vector<std::pair<std::string, std::string>> columns;
        for (const auto& row : f->series_rows())
          columns.emplace_back(row->original_column_name(), row->label());
        // The write runs on the pool; the folder is remembered on the UI thread, so that two
        // exports ending together never write the settings at once.
        export_pool().submit([model = f->model(), columns, path, label = f->label()] {
          try {
            loaders::export_file_data(*model, columns, path);
            core::debug_logger().info("File '{}' exported to {}", label, path.string());
            gui::ui::post(
                [path, label] {
                  show_toast(ToastKind::success,
                             "Exported '" + label + "' to " + core::utf8_path(path));
                  core::remember_folder(export_folder_key, path.parent_path());
                },
                "export_done");
            gui::ui::wake();
          } catch (const std::exception& e) {
            core::error_logger().error("Error exporting file '{}': {}", label, e.what());
            show_toast(ToastKind::error, std::string("Export failed: ") + e.what());
          }
        });
      });
}

}  // namespace trazzo::sidebar
