#include "templates/template_widgets.hpp"

#include <filesystem>

#include "commands/bus.hpp"
#include "core/utf8_path.hpp"
#include "gui/bar.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_editor.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t menu_recent_count = 5;

std::string stem_of(const std::string& path) { return core::path_from_utf8(path).stem().string(); }

// The template folder, made first when it is missing.
std::string ensure_template_folder() {
  const fs::path dir = template_manager().template_dir();
  fs::create_directories(dir);
  return dir.string();
}

// Answers of a file dialog, handed to `use` on the UI thread.
platform::FilesChosen on_ui_thread(std::function<void(const std::vector<fs::path>&)> use,
                                   const char* name) {
  return [use = std::move(use), name](std::vector<fs::path> paths) {
    gui::ui::post([use, paths = std::move(paths)] { use(paths); }, name);
  };
}

std::shared_ptr<gui::Popup> new_menu_popup(const std::string& label) {
  auto popup = std::make_shared<gui::Popup>(label);
  popup->theme = gui::popup_registry().border_theme;
  if (auto host = gui::popup_registry().host()) host->attach(popup);
  popup->add<gui::Spacer>(ImVec2(150, 0));
  return popup;
}

// "Favourites" and "Recent" submenus (where their lists are not empty) and a separator after
// them; each entry hands its own path to `pick`.
void add_template_lists(gui::Item& menu, const std::function<void(const std::string&)>& pick) {
  const auto favourites = template_manager().get_favourites();
  auto recent = template_manager().get_recent_templates();
  if (recent.size() > menu_recent_count) recent.resize(menu_recent_count);
  for (const auto& [label, paths] :
       {std::pair{"Favourites", favourites}, std::pair{"Recent", recent}}) {
    if (paths.empty()) continue;
    auto submenu = menu.add<gui::Menu>(label);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      auto entry = submenu->add<gui::MenuItem>(stem_of(paths[i]) + "##" + std::to_string(i));
      entry->hooks.callback.add([pick, path = paths[i]](gui::Item&) { pick(path); });
    }
  }
  if (!favourites.empty() || !recent.empty()) menu.add<gui::Separator>();
}

std::shared_ptr<gui::MenuItem> add_entry(gui::Item& menu, const std::string& label,
                                         std::function<void()> run) {
  auto entry = menu.add<gui::MenuItem>(label);
  entry->hooks.callback.add([run = std::move(run)](gui::Item&) { run(); });
  return entry;
}

// The last template menu opened, replaced by the next one.
std::weak_ptr<gui::Popup>& last_template_menu() {
  static std::weak_ptr<gui::Popup> menu;
  return menu;
}

}  // namespace

std::vector<platform::FileFilter> template_file_filters() {
  return {{"Trazzo Template files (.yaml)", {"yaml"}},
          {"Trazzo Template files (.yml)", {"yml"}},
          {"All Files", {"*"}}};
}

// --- the control ---

std::shared_ptr<gui::HorizontalLayout> create_template_dropdown(
    gui::Item& toolbar, const std::shared_ptr<TemplateTab>& tab) {
  auto row = toolbar.add<gui::HorizontalLayout>("##template_control");
  row->theme = gui::bar::row_theme();
  row->add<gui::Text>("Template:");
  auto name = row->add<gui::Text>(tab->state.shown_text + "##template_name");
  std::weak_ptr<gui::Text> weak_name = name;
  std::weak_ptr<TemplateTab> weak_tab = tab;
  tab->on_display_changed = [weak_name, weak_tab] {
    auto text = weak_name.lock();
    auto owner = weak_tab.lock();
    if (text && owner) text->set_label(owner->state.shown_text + "##template_name");
  };
  auto arrow = gui::bar::add_button(*row, std::string(gui::icon_arrow_down) + "##template_menu");
  arrow->hooks.callback.add([weak_tab](gui::Item&) {
    if (auto owner = weak_tab.lock()) show_template_menu(owner);
  });
  gui::bar::add_tooltip(*row, "View template options");
  row->accepted_drop_types.emplace_back(gui::payload_item_file_sidebar);
  row->hooks.drop.add([weak_tab](gui::Item&, const gui::DropData& drop) {
    auto owner = weak_tab.lock();
    const auto* dragged = std::any_cast<std::shared_ptr<gui::Item>>(&drop.payload);
    if (owner && dragged) apply_template_to_dropped_files(*owner, *dragged);
  });
  return row;
}

std::shared_ptr<gui::Popup> show_template_menu(const std::shared_ptr<TemplateTab>& tab) {
  try {
    if (auto previous = last_template_menu().lock()) previous->remove();
    auto menu = new_menu_popup("Template Options");
    last_template_menu() = menu;
    std::weak_ptr<TemplateTab> weak_tab = tab;
    add_template_lists(*menu, [weak_tab](const std::string& path) {
      if (auto owner = weak_tab.lock()) load_template_item(owner, path);
    });
    auto action = [weak_tab](const char* name) {
      return [weak_tab, name] {
        if (auto owner = weak_tab.lock()) on_template_action(owner, name);
      };
    };
    add_entry(*menu, "Save Template", action("Save Template"));
    add_entry(*menu, "Load Template", action("Load Template"));
    add_entry(*menu, "Edit Template...", [weak_tab] {
      if (auto owner = weak_tab.lock()) show_template_editor(owner);
    });
    menu->add<gui::Separator>();
    add_entry(*menu, "Modify Favourites...", action("Modify Favourites"));
    const auto& name = tab->state.current_template_name;
    if (name && !name->empty()) {
      menu->add<gui::Separator>();
      add_entry(*menu, "Clear Template", action("Clear Template"));
    }
    menu->open();
    return menu;
  } catch (const std::exception& e) {
    template_logger().error("Error showing template menu: {}", e.what());
    return nullptr;
  }
}

void on_template_action(const std::shared_ptr<TemplateTab>& tab, const std::string& action) {
  template_logger().info("Template action: {}", action);
  if (action == "Save Template")
    show_save_template_dialog(tab);
  else if (action == "Load Template")
    show_load_template_dialog(tab);
  else if (action == "Modify Favourites")
    show_modify_favourites_dialog();
  else if (action == "Clear Template")
    clear_template(tab);
}

bool load_template_item(const std::shared_ptr<TemplateTab>& tab, const std::string& path) {
  try {
    commands::bus().dispatch(tab_command<ApplyTemplateCommand>(tab, path));
    return true;
  } catch (const std::exception&) {
    // The load step has told the user already.
    return false;
  }
}

void clear_template(const std::shared_ptr<TemplateTab>& tab) {
  try {
    commands::bus().dispatch(tab_command<ClearTemplateCommand>(tab));
    template_logger().info("Template cleared");
  } catch (const std::exception& e) {
    template_logger().error("Error clearing template: {}", e.what());
  }
}

// --- file dialogs ---

void show_load_template_dialog(const std::shared_ptr<TemplateTab>& tab) {
  const std::string folder = ensure_template_folder();
  const auto& open = core::app().services<TemplateUiServices>().open_files;
  if (!open) return;
  std::weak_ptr<TemplateTab> weak_tab = tab;
  open({"Load Template", folder, false, template_file_filters()},
       on_ui_thread(
           [weak_tab](const std::vector<fs::path>& paths) {
             if (auto owner = weak_tab.lock()) load_template_callback(owner, paths);
           },
           "load_template_callback"));
}

void show_save_template_dialog(const std::shared_ptr<TemplateTab>& tab) {
  const std::string folder = ensure_template_folder();
  const auto& save = core::app().services<TemplateUiServices>().save_file;
  if (!save) return;
  std::weak_ptr<TemplateTab> weak_tab = tab;
  save({"Save Template", folder, "New.yaml", template_file_filters()},
       on_ui_thread(
           [weak_tab](const std::vector<fs::path>& paths) {
             if (auto owner = weak_tab.lock()) save_template_callback(owner, paths);
           },
           "save_template_callback"));
}

void load_template_callback(const std::shared_ptr<TemplateTab>& tab,
                            const std::vector<fs::path>& paths) {
  if (paths.empty()) return;
  try {
    commands::bus().dispatch(tab_command<ApplyTemplateCommand>(tab, paths.front().string()));
    template_logger().info("Template loaded: {}", paths.front().filename().string());
  } catch (const std::exception& e) {
    template_logger().error("Error loading template: {}", e.what());
  }
}

void save_template_callback(const std::shared_ptr<TemplateTab>& tab,
                            const std::vector<fs::path>& paths) {
  if (!paths.empty()) save_tab_as_template(*tab, paths.front().string());
}

// --- Modify Favourites ---

namespace {

// The state of one open "Modify Favourites" window.
struct FavouritesDialog : std::enable_shared_from_this<FavouritesDialog> {
  int selected_row_index = -1;
  std::vector<std::weak_ptr<gui::Selectable>> selectables;
  std::weak_ptr<gui::Combo> combo;
  std::weak_ptr<gui::Text> selected_text;
  std::weak_ptr<gui::Table> table;

  // Stems of the template folder's files that are no favourites.
  static std::vector<std::string> available_templates() {
    const auto favourites = template_manager().get_favourites();
    std::vector<std::string> names;
    for (const auto& path : template_manager().list_templates())
      if (std::find(favourites.begin(), favourites.end(), path) == favourites.end())
        names.push_back(stem_of(path));
    return names;
  }

  void refresh_table() {
    auto t = table.lock();
    if (!t) return;
    t->clear_children();
    selectables.clear();
    const auto favourites = template_manager().get_favourites();
    std::weak_ptr<FavouritesDialog> weak = weak_from_this();
    for (std::size_t i = 0; i < favourites.size(); ++i) {
      auto row = t->add<gui::TableRow>();
      auto cell =
          row->add<gui::Selectable>(stem_of(favourites[i]) + "##favourite" + std::to_string(i));
      cell->span_columns = true;
      cell->hooks.callback.add([weak, i](gui::Item&) {
        if (auto self = weak.lock()) self->on_row_select(static_cast<int>(i));
      });
      selectables.push_back(cell);
    }
    update_selected_text();
    update_combo_items();
  }

  void update_combo_items() {
    auto c = combo.lock();
    if (!c) return;
    c->choices = available_templates();
    if (c->choices.empty())
      c->value.clear();
    else if (std::find(c->choices.begin(), c->choices.end(), c->value) == c->choices.end())
      c->value = c->choices.front();
  }

  void on_row_select(int index) {
    selected_row_index = index;
    for (std::size_t i = 0; i < selectables.size(); ++i)
      if (auto s = selectables[i].lock()) s->value = static_cast<int>(i) == selected_row_index;
    update_selected_text();
    gui::ui::wake();
  }

  void update_selected_text() {
    auto text = selected_text.lock();
    if (!text) return;
    const auto favourites = template_manager().get_favourites();
    const bool valid =
        selected_row_index >= 0 && selected_row_index < static_cast<int>(favourites.size());
    text->set_label(valid ? "Selected: " +
                                stem_of(favourites[static_cast<std::size_t>(selected_row_index)])
                          : std::string("Selected: None"));
  }

  void on_add() {
    auto c = combo.lock();
    if (!c || c->value.empty()) return;
    for (const auto& path : template_manager().list_templates()) {
      if (stem_of(path) != c->value) continue;
      if (!template_manager().add_favourite(path)) {
        gui::show_info_notification("Maximum 5 favourites allowed");
        return;
      }
      selected_row_index = -1;
      refresh_table();
      return;
    }
  }

  void on_remove() {
    if (selected_row_index < 0) return;
    const auto favourites = template_manager().get_favourites();
    if (selected_row_index >= static_cast<int>(favourites.size())) return;
    template_manager().remove_favourite(favourites[static_cast<std::size_t>(selected_row_index)]);
    selected_row_index = -1;
    refresh_table();
  }
};

}  // namespace

std::shared_ptr<gui::Window> show_modify_favourites_dialog() {
  auto state = std::make_shared<FavouritesDialog>();
  const auto names = FavouritesDialog::available_templates();
  auto dialog = std::make_shared<gui::Window>("Modify Favourites");
  dialog->modal = true;
  dialog->no_collapse = true;
  dialog->no_resize = true;
  dialog->theme = gui::popup_registry().border_theme;
  const ImVec2 viewport = gui::popup_registry().viewport_size();
  dialog->set_pos({viewport.x / 2 - 160, viewport.y / 2 - 120});
  dialog->set_size({320, 240});
  // The window's items own the dialog's state through their callbacks.
  dialog->add<gui::Text>("Add Template to Favourites:");
  auto add_row = dialog->add<gui::HorizontalLayout>();
  auto combo = add_row->add<gui::Combo>(names, "##favourite_choice");
  combo->value = names.empty() ? std::string() : names.front();
  combo->width = 250;
  state->combo = combo;
  add_row->add<gui::Button>("Add")->hooks.callback.add([state](gui::Item&) { state->on_add(); });
  dialog->add<gui::Text>("Current Favourites:");
  auto table = dialog->add<gui::Table>(std::vector<gui::TableColumn>{{"Favourite", 0, true}},
                                       "##favourites");
  table->header = false;
  table->borders = false;
  table->scroll_y = true;
  table->size = {0, 100};
  table->extra_flags = ImGuiTableFlags_BordersOuter | ImGuiTableFlags_NoHostExtendY;
  state->table = table;
  state->refresh_table();
  state->selected_text = dialog->add<gui::Text>("Selected: None");
  auto buttons = dialog->add<gui::HorizontalLayout>();
  buttons->align = gui::HorizontalLayout::Align::right;
  buttons->add<gui::Button>("Remove Selected")->hooks.callback.add([state](gui::Item&) {
    state->on_remove();
  });
  std::weak_ptr<gui::Window> weak_dialog = dialog;
  buttons->add<gui::Button>("Save Favourites")->hooks.callback.add([weak_dialog](gui::Item&) {
    if (auto d = weak_dialog.lock()) d->remove();
  });
  if (auto host = gui::popup_registry().host()) host->attach(dialog);
  return dialog;
}

// --- New Plot from Template ---

std::shared_ptr<gui::Popup> show_new_plot_from_template_menu(
    std::function<void(const std::string&)> on_template_chosen, const std::string& label) {
  auto& registry = gui::popup_registry();
  registry.close_all_popups();
  auto menu = new_menu_popup(label);
  registry.register_popup(menu);
  add_template_lists(*menu,
                     [on_template_chosen](const std::string& path) { on_template_chosen(path); });
  add_entry(*menu, "Load Template...", [on_template_chosen] {
    const std::string folder = ensure_template_folder();
    const auto& open = core::app().services<TemplateUiServices>().open_files;
    if (!open) return;
    open({"Load Template", folder, false, template_file_filters()},
         on_ui_thread(
             [on_template_chosen](const std::vector<fs::path>& paths) {
               if (!paths.empty()) on_template_chosen(paths.front().string());
             },
             "new_plot_template_chosen"));
  });
  menu->open();
  return menu;
}

}  // namespace trazzo::templates
