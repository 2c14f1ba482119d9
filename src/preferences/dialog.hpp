#pragma once
// The Preferences dialog: a modal window with a section list on the left and one panel per
// section on the right. The panels edit a working copy of the settings; "Apply Preferences"
// checks it, hands it to the store, saves it and refreshes what holds on to settings;
// "Cancel" (or the title bar's close button) drops it and switches a previewed theme back.
// UI thread only, except where noted.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preferences.hpp"
#include "core/proxy.hpp"
#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "platform/file_dialog.hpp"
#include "preferences/apply.hpp"
#include "preferences/layout_items.hpp"
#include "preferences/working_copy.hpp"

namespace trazzo::preferences {

#ifdef _WIN32
inline constexpr bool python_loaded_at_run_time = true;
#else
inline constexpr bool python_loaded_at_run_time = false;
#endif

struct DialogServices {
  core::Preferences* store = nullptr;     // none: the program's store
  gui::Appearance* appearance = nullptr;  // themes and colours; required
  const core::PreferenceAppliers* appliers =
      nullptr;  // what Apply runs after saving; none: the program's
  std::string probe_url{core::default_probe_url};
  // The folder screenshots and exports go to when none is chosen.
  std::function<std::filesystem::path()> default_screenshot_folder;
  // The file dialog that asks for a folder (in its folder mode), over the window
  // `dialog_parent` names (platform::parent_window_id); none: the program's own dialog.
  std::shared_ptr<platform::FileDialog> file_dialog;
  std::string dialog_parent;
  // Whether the Misc panel offers the folder of the add-ons' Python (addons_python_folder):
  // only where the program looks for Python when add-ons first run (Windows), not where it is
  // linked with the system's own (Linux).
  bool python_folder_choice = python_loaded_at_run_time;
  // Whether python311.dll is where the program looks for it; unset: not asked. When it is not,
  // the field says so, as the Add-ons menu does.
  std::function<bool()> python_found;
};

class PreferencesDialog : public std::enable_shared_from_this<PreferencesDialog> {
 public:
  PreferencesDialog(gui::Context& context, DialogServices services);

  // Builds the window on the viewport's root with a fresh working copy of the store.
  void open();
  // The buttons' actions; the window closes unless Apply finds a fault.
  void apply();
  void cancel();

  const WorkingCopy& working() const { return working_; }
  std::shared_ptr<gui::Window> window() const { return dialog_.lock(); }
  // The message under the panels: why Apply refused, empty otherwise.
  std::string status() const;

 private:
  template <class T, class F>
  void on_callback(const std::shared_ptr<T>& item, F fn);
  float px(float logical) const;
  ImVec4 muted() const { return services_.appearance->muted_text_color(); }
  std::shared_ptr<gui::Text> hint(gui::Item& parent, std::string text, bool warning = false);
  std::shared_ptr<FormRow> row(gui::Item& parent, std::string label, float label_width);
  // A row with a field of whole decimal places (0 to 10) bound to `key` of the working copy.
  void decimal_places_row(gui::Item& parent, std::string label, float label_width,
                          const std::string& key);
  gui::Item& panel(std::string_view section);
  void show_section(std::string_view section);
  void show_status(const std::string& message);
  void close();

  void build();
  void build_sidebar(gui::Item& parent);
  void sync_debug_section();
  void build_content_area(gui::Item& parent);
  void build_general_panel();
  void build_appearance_panel();
  void build_files_panel();
  void rebuild_format_list();
  void after_format_edit(bool changed);
  void build_plotting_panel();
  void build_line_datetime_row(gui::Item& parent, std::string label, std::string date_key,
                               std::string subsec_key);
  void build_network_panel();
  void run_connection_test(const std::weak_ptr<LiteralText>& result);
  void build_misc_panel();
  void build_debug_panel();

  // A folder setting: a label with the chosen folder (or the default's name followed by
  // " (default)"), "Choose Folder", which asks for a folder under `title` (cancelling changes
  // nothing), and "Reset to Default", which stores no value.
  struct FolderSetting {
    std::string key;
    std::string title;
    std::function<std::string()> default_folder;
    std::shared_ptr<LiteralText> label;
  };
  void folder_setting_rows(gui::Item& parent, FolderSetting setting);
  std::string folder_label(const FolderSetting& setting) const;
  void on_folder_selected(const std::string& key, const std::vector<std::string>& paths);

  gui::Context& context_;
  DialogServices services_;
  WorkingCopy working_;
  std::vector<std::string> theme_ids_;
  std::weak_ptr<gui::Window> dialog_;
  std::vector<std::shared_ptr<gui::Selectable>> nav_items_;
  std::vector<std::pair<std::string, std::shared_ptr<gui::Item>>> section_panels_;
  std::shared_ptr<gui::ChildWindow> content_area_;
  std::shared_ptr<gui::ChildWindow> fmt_list_container_;
  std::shared_ptr<LiteralText> fmt_message_;
  std::shared_ptr<gui::Item> diagnostics_;
  std::vector<FolderSetting> folder_settings_;
  std::shared_ptr<LiteralText> status_text_;
  // The section list and the content area, which leave room below them for the status.
  std::vector<std::shared_ptr<gui::ChildWindow>> panes_;
};

// Opens a new Preferences window: every call builds a new dialog with a fresh working copy.
std::shared_ptr<PreferencesDialog> show_preferences(gui::Context& context, DialogServices services);

}  // namespace trazzo::preferences
