#include "app/addons_menu.hpp"

#include "addons/adapter.hpp"
#include "addons/runner.hpp"
#include "app/main_window.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "gui/menu.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "platform/open_folder.hpp"

namespace trazzo::app {

namespace {

constexpr float tooltip_wrap = 300;

void populate(gui::Item& container, const std::vector<addons::AddonEntry>& entries) {
  for (const auto& entry : entries) {
    if (entry.folder) {
      populate(*container.add<gui::Menu>(entry.name), entry.children);
    } else if (!entry.error.empty()) {
      auto item = container.add<gui::MenuItem>(entry.name + "  (error)");
      item->set_enabled(false);
      item->hover_when_disabled = true;
      add_tooltip(container, item, entry.error, tooltip_wrap);
    } else {
      auto item = container.add<gui::MenuItem>(entry.name);
      item->hooks.callback.add(
          [path = entry.path](gui::Item&) { addons::run_addon(core::path_from_utf8(path)); });
      if (!entry.description.empty()) add_tooltip(container, item, entry.description, tooltip_wrap);
    }
  }
}

void run_addon_file_dialog() {
  platform::OpenFilesRequest request{
      "Run Add-on File", "", false, {{"Python add-on (.py)", {"py"}}, {"All Files", {"*"}}}};
  request.parent_window = program_dialog_parent();
  program_file_dialog()->open_files(request, [](std::vector<std::filesystem::path> paths) {
    if (!paths.empty()) addons::run_addon(paths.front());
  });
}

// Where no file manager answers (a bare X session, a remote desktop) the user learns where the
// folder is instead.
void open_addons_folder() {
  std::filesystem::path folder;
  try {
    folder = addons::ensure_addons_dir();
  } catch (const std::exception& error) {
    core::debug_logger().error(std::string("Could not open add-ons folder: ") + error.what());
    gui::show_error_notification(std::string("Could not make the add-ons folder: ") + error.what());
    return;
  }
  platform::open_in_file_browser(folder, [folder](const std::string& reason) {
    core::debug_logger().error("Could not open add-ons folder: " + reason);
    gui::show_warning_notification("No file manager opened the add-ons folder. It is " +
                                   folder.string());
  });
}

// Rebuilds the menu: the two fixed commands, a separator, then `entries` (none yet: a note that
// the scan runs).
void rebuild(gui::Item& menu, const std::vector<addons::AddonEntry>* entries) {
  menu.clear_children();
  auto run_file = menu.add<gui::MenuItem>("Run add-on file...");
  if (entries && entries->size() == 1 && entries->front().python_unavailable) {
    // No file can run either: the item says why, as the entry below it does.
    run_file->set_enabled(false);
    run_file->hover_when_disabled = true;
    add_tooltip(menu, run_file, entries->front().error, tooltip_wrap);
  } else {
    run_file->hooks.callback.add([](gui::Item&) { run_addon_file_dialog(); });
  }
  menu.add<gui::MenuItem>("Open add-ons folder")->hooks.callback.add([](gui::Item&) {
    open_addons_folder();
  });
  menu.add<gui::Separator>();
  if (!entries) {
    menu.add<gui::MenuItem>("(looking for add-ons...)")->set_enabled(false);
  } else if (entries->empty()) {
    menu.add<gui::MenuItem>("(no add-ons found)")->set_enabled(false);
  } else {
    populate(menu, *entries);
  }
  gui::ui::wake();
}

void refresh(const std::weak_ptr<gui::Item>& weak) {
  addons::discover_addons([weak](std::vector<addons::AddonEntry> entries) {
    if (auto menu = weak.lock()) rebuild(*menu, &entries);
  });
}

}  // namespace

void build_addons_menu(gui::Item& bar, const std::shared_ptr<gui::Theme>& border) {
  auto menu = bar.add<gui::Menu>("Add-ons");
  menu->theme = border;
  rebuild(*menu, nullptr);
  std::weak_ptr<gui::Item> weak = menu;
  menu->hooks.toggled_open.add([weak](gui::Item&) { refresh(weak); });
  refresh(weak);
}

void wire_addon_services() {
  auto& services = core::app().services<addons::AdapterServices>();
  services.book_bar = [] { return main_window().plot_book_tab_bar.lock(); };
  services.add_book = [](std::optional<std::string> label) -> std::shared_ptr<gui::Tab> {
    auto bar = main_window().plot_book_tab_bar.lock();
    return bar ? add_plot_book(*bar, std::move(label)) : nullptr;
  };
}

}  // namespace trazzo::app
