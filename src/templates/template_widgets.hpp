#pragma once
// The template UI of a plot tab: the "Template:" control in the tab's toolbar with its menu,
// the load and save file dialogs, the "Modify Favourites" dialog, and the "New Plot from
// Template" menu of a book's "+" button. UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/containers.hpp"
#include "gui/window.hpp"
#include "platform/file_dialog.hpp"
#include "templates/template_tab.hpp"

namespace trazzo::templates {

// What the shell lends the template UI.
struct TemplateUiServices {
  // The program's file dialogs; `done` may run on any thread.
  std::function<void(const platform::OpenFilesRequest&, platform::FilesChosen)> open_files;
  std::function<void(const platform::SaveFileRequest&, platform::FilesChosen)> save_file;
};
// Every hook above, for the wiring test; a hook added to TemplateUiServices goes here too.
constexpr auto hooks_of(std::type_identity<TemplateUiServices>) {
  return std::tuple{core::hook("open_files", &TemplateUiServices::open_files),
                    core::hook("save_file", &TemplateUiServices::save_file)};
}

// The filters of every template file dialog.
std::vector<platform::FileFilter> template_file_filters();

// Builds the control at the end of `toolbar` and wires it to the tab: its text follows the
// tab's template state from now on. Sidebar file rows dropped on it go to the tab.
std::shared_ptr<gui::HorizontalLayout> create_template_dropdown(
    gui::Item& toolbar, const std::shared_ptr<TemplateTab>& tab);

// The control's menu: favourites, recent templates, Save, Load, Edit, Modify Favourites and,
// while the tab has a template, Clear.
std::shared_ptr<gui::Popup> show_template_menu(const std::shared_ptr<TemplateTab>& tab);
// Runs an action of the menu by name: "Save Template", "Load Template", "Modify Favourites",
// "Clear Template"; any other name only logs.
void on_template_action(const std::shared_ptr<TemplateTab>& tab, const std::string& action);
// Applies a template file to the tab as one undo step; false (and the tab unchanged) when it
// failed.
bool load_template_item(const std::shared_ptr<TemplateTab>& tab, const std::string& path);
void clear_template(const std::shared_ptr<TemplateTab>& tab);

// The file dialogs, opened in the template folder (made first when missing).
void show_load_template_dialog(const std::shared_ptr<TemplateTab>& tab);
void show_save_template_dialog(const std::shared_ptr<TemplateTab>& tab);
// What the dialogs do with their answer (empty: cancelled), on the UI thread.
void load_template_callback(const std::shared_ptr<TemplateTab>& tab,
                            const std::vector<std::filesystem::path>& paths);
void save_template_callback(const std::shared_ptr<TemplateTab>& tab,
                            const std::vector<std::filesystem::path>& paths);

// The modal "Modify Favourites" window: add templates of the template folder to the
// favourites (at most 5) and remove them. Each change is stored at once.
std::shared_ptr<gui::Window> show_modify_favourites_dialog();

// The popup that picks a template for a new plot: favourites, the 5 newest recent ones and
// "Load Template...". `on_template_chosen` gets the chosen path, at most once.
std::shared_ptr<gui::Popup> show_new_plot_from_template_menu(
    std::function<void(const std::string&)> on_template_chosen,
    const std::string& label = "New Plot from Template");

}  // namespace trazzo::templates
