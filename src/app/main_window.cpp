#include "app/main_window.hpp"
#include "app/addons_menu.hpp"

#include <atomic>

#include <GLFW/glfw3.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "addons/python_runtime.hpp"
#include "analysis/query_settings.hpp"
#include "app/notices.hpp"
#include "app/start_up.hpp"
#include "app/update_wiring.hpp"
#include "app/workspace_commands.hpp"
#include "app/workspace_wiring.hpp"
#include "commands/bus.hpp"
#include "core/config_file.hpp"
#include "core/freeze_watchdog.hpp"
#include "core/keyboard_shortcuts.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/preferences.hpp"
#include "core/utf8_path.hpp"
#include "core/version.hpp"
#include "core/workspace_state.hpp"
#include "export/screenshot.hpp"
#include "export/svg_export.hpp"
#include "gui/bar.hpp"
#include "gui/dialogs.hpp"
#include "gui/file_dialog_window.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "live/ui/live_connect.hpp"
#include "loaders/loading_queue.hpp"
#include "loaders/registry.hpp"
#include "perf/census.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_hud.hpp"
#include "platform/memory.hpp"
#include "plotting/downsampling/display_scale.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_books_overlays.hpp"
#include "plotting/plot_menu.hpp"
#include "plotting/query/query_rect.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/structure_binding.hpp"
#include "plotting/tab_copies.hpp"
#include "plotting/toolbar_actions.hpp"
#include "preferences/dialog.hpp"
#include "sidebar/advanced_search.hpp"
#include "sidebar/file_area_commands.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/progress_popup.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "update/feedback.hpp"
#include "update/update_window.hpp"
#include "workspace/serializer.hpp"
#include "workspace/services.hpp"

namespace trazzo::app {

namespace {

constexpr float sidebar_width = 200;
constexpr float sidebar_spacing_y = 4;  // between the sidebar's rows

// Long explanations (menu entries) wrap at 300 pixels.
constexpr float explanation_wrap_width = 300;

std::shared_ptr<gui::Theme> registered_color(gui::Appearance& appearance, ImGuiCol role,
                                             gui::Appearance::Getter getter) {
  auto theme = std::make_shared<gui::Theme>();
  appearance.register_theme_color(theme, role, std::move(getter));
  return theme;
}

void build_file_menu(gui::Item& bar, const std::shared_ptr<gui::Theme>& border, bool experimental) {
  auto menu = bar.add<gui::Menu>("File");
  menu->theme = border;
  menu->add<gui::MenuItem>("New Workspace", "Ctrl+N")->hooks.callback.add([](gui::Item&) {
    new_workspace_callback();
  });
  menu->add<gui::Separator>();
  menu->add<gui::MenuItem>("Open Workspace...", "Ctrl+O")->hooks.callback.add([](gui::Item&) {
    load_workspace_callback();
  });
  menu->add<gui::MenuItem>("Save Workspace", "Ctrl+S")->hooks.callback.add([](gui::Item&) {
    save_current_workspace();
  });
  menu->add<gui::MenuItem>("Save Workspace As...", "Ctrl+Shift+S")
      ->hooks.callback.add([](gui::Item&) { save_workspace_dialog(); });
  menu->add<gui::Separator>();
  menu->add<gui::MenuItem>("Open Data Files...")->hooks.callback.add([](gui::Item&) {
    show_open_file();
  });
  if (experimental)
    menu->add<gui::MenuItem>("Connect to PMU / Relay...")->hooks.callback.add([](gui::Item&) {
      live::show_connect_dialog();
    });
  menu->add<gui::Separator>();
  auto purge = menu->add<gui::MenuItem>("Purge Unused Data Files");
  purge->hooks.callback.add([](gui::Item&) {
    if (auto area = sidebar::selection().file_area())
      sidebar::purge_unused_files(*area, file_rows_in_plots);
  });
  add_tooltip(*menu, purge, std::string(sidebar::purge_help), explanation_wrap_width);
}

void build_edit_menu(gui::Item& bar, gui::Appearance& appearance,
                     const std::shared_ptr<gui::Theme>& border) {
  auto menu = bar.add<gui::Menu>("Edit");
  menu->theme = border;
  auto undo = menu->add<gui::MenuItem>("Undo", "Ctrl+Z");
  auto redo = menu->add<gui::MenuItem>("Redo", "Ctrl+Y");
  auto enabled_text = registered_color(appearance, ImGuiCol_Text,
                                       [&appearance] { return appearance.text_color(); });
  auto disabled_text = registered_color(appearance, ImGuiCol_Text,
                                        [&appearance] { return appearance.disabled_text_color(); });
  undo->hooks.callback.add([](gui::Item&) {
    if (commands::bus().undo()) gui::ui::wake();
  });
  redo->hooks.callback.add([](gui::Item&) {
    if (commands::bus().redo()) gui::ui::wake();
  });
  std::weak_ptr<gui::MenuItem> weak_undo = undo, weak_redo = redo;
  menu->hooks.toggled_open.add([=](gui::Item&) {
    const auto refresh = [&](const std::weak_ptr<gui::MenuItem>& weak, const std::string& word,
                             const std::optional<std::string>& label) {
      auto item = weak.lock();
      if (!item) return;
      item->set_label(label && !label->empty() ? word + " " + *label : word);
      item->set_enabled(label.has_value());
      item->theme = label ? enabled_text : disabled_text;
    };
    refresh(weak_undo, "Undo", commands::bus().undo_label());
    refresh(weak_redo, "Redo", commands::bus().redo_label());
  });
}

void build_settings_menu(gui::Item& bar, gui::Appearance& appearance,
                         const std::shared_ptr<gui::Theme>& border) {
  auto menu = bar.add<gui::Menu>("Settings");
  menu->theme = border;
  auto query = menu->add<gui::Menu>("Query Options");
  for (const auto& [label, value] : analysis::query_settings().get_settings_dict()) {
    auto checkbox = query->add<gui::Checkbox>(label);
    checkbox->value = value;
    checkbox->hooks.callback.add([label = label](gui::Item& self) {
      analysis::query_settings().set_setting(label, static_cast<gui::Checkbox&>(self).value);
      // The query windows of the active plot tab show the new selection on their next frame.
      auto bar = main_window().plot_book_tab_bar.lock();
      if (auto tab = plotting::get_active_subplot(bar.get()))
        plotting::request_query_refresh(tab->built_cells());
    });
    if (const auto help = analysis::query_setting_help(label); !help.empty())
      add_tooltip(*query, checkbox, std::string(help), explanation_wrap_width);
  }
  auto plot_type = menu->add<gui::Menu>("Plot Type");
  auto time_series = plot_type->add<gui::Menu>("Time Series");
  auto time_scale = time_series->add<gui::Checkbox>("Enable Time Scale");
  const auto active_subplot = [] {
    auto bar = main_window().plot_book_tab_bar.lock();
    return plotting::get_active_subplot(bar.get());
  };
  time_scale->hooks.callback.add([active_subplot](gui::Item& self) {
    auto subplot = active_subplot();
    if (!subplot) {
      core::debug_logger().warning("No active subplot found");
      return;
    }
    const bool value = static_cast<gui::Checkbox&>(self).value;
    subplot->set_time_series_enabled(value);
    core::workspace_state().mark_dirty();  // the time scale is saved with the tab
    core::debug_logger().debug("Set time scale to {} for active subplot", value ? "True" : "False");
  });
  time_series->hooks.toggled_open.add(
      [active_subplot, weak = std::weak_ptr<gui::Checkbox>(time_scale)](gui::Item&) {
        auto subplot = active_subplot();
        auto checkbox = weak.lock();
        if (!subplot || !checkbox) return;
        checkbox->value = subplot->time_series_enabled();
        core::debug_logger().debug("Updated time scale checkbox to {}",
                                   checkbox->value ? "True" : "False");
      });
  auto updates = menu->add<gui::Menu>("Updates");
  updates->add<gui::MenuItem>("Check for Updates...")
      ->hooks.callback.add(
          [&appearance](gui::Item&) { update::show_update_window(update_ui(appearance)); });
  auto auto_update = updates->add<gui::Checkbox>("Auto-Update");
  auto_update->value = core::auto_update_enabled();
  auto_update->hooks.callback.add([&appearance](gui::Item& self) {
    update::auto_update_callback(static_cast<gui::Checkbox&>(self).value, [&appearance] {
      update::check_for_updates_background(update_ui(appearance));
    });
  });
  menu->add<gui::Separator>();
  menu->add<gui::MenuItem>("Preferences...")->hooks.callback.add([&appearance](gui::Item&) {
    gui::Context* context = main_window().context;
    if (!context) return;
    preferences::DialogServices services;
    services.appearance = &appearance;
    services.python_found = addons::python_runtime_found;
    services.file_dialog = program_file_dialog();
    services.dialog_parent = program_dialog_parent();
    preferences::show_preferences(*context, std::move(services));
  });
}

void build_about_menu(gui::Item& bar, gui::Appearance& appearance,
                      const std::shared_ptr<gui::Theme>& border) {
  auto menu = bar.add<gui::Menu>("About");
  menu->theme = border;
  auto release =
      menu->add<gui::Text>(fmt::format("{} {}\nBeta release\nC++20, GCC {}.{}", core::app_name,
                                       core::app_version, __GNUC__, __GNUC_MINOR__));
  release->color = appearance.error_color();
  menu->add<gui::Separator>();
  menu->add<gui::MenuItem>("Third Party Licenses")->hooks.callback.add([border](gui::Item&) {
    if (auto* context = main_window().context)
      show_third_party_info(context->viewport().root(), border);
  });
  menu->add<gui::Separator>();
  menu->add<gui::MenuItem>("Performance Monitor")->hooks.callback.add([](gui::Item&) {
    perf::open_panel();
  });
  menu->add<gui::MenuItem>("Leave Feedback")->hooks.callback.add([border](gui::Item&) {
    if (auto* context = main_window().context)
      update::show_feedback_popup(context->viewport().root(), border);
  });
}

// The sidebar's parts that the start-up wires.
struct SidebarParts {
  std::shared_ptr<gui::InputText> search_bar;
  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<gui::Text> selection_count_text;
  std::shared_ptr<gui::ChildWindow> split_view_area;
  std::shared_ptr<gui::Button> view_toggle;  // the sidebar header's Tree/Split button
};

MainWindow& main_window_state() {
  static MainWindow window;
  return window;
}

// The sidebar, its sizes at the display's scale `dpi` (1.5 at 150 %), as its text is drawn.
SidebarParts build_sidebar(gui::Item& body, gui::Appearance& appearance, float dpi) {
  auto theme_sidebar = std::make_shared<gui::Theme>();
  theme_sidebar->style(ImGuiStyleVar_ItemSpacing, ImVec2(8 * dpi, sidebar_spacing_y * dpi))
      .style(ImGuiStyleVar_WindowPadding, ImVec2(4 * dpi, 0))
      .style(ImGuiStyleVar_FramePadding, ImVec2(4 * dpi, 3 * dpi))
      .color(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  auto sidebar = body.add<gui::ChildWindow>("sidebar");
  sidebar->size = {sidebar_width * dpi, 0};
  sidebar->resizable_x = true;
  sidebar->border = true;
  sidebar->no_scrollbar = true;
  sidebar->extra_flags = ImGuiWindowFlags_NoScrollWithMouse;
  sidebar->theme = theme_sidebar;
  auto column = sidebar->add<gui::VerticalLayout>();

  auto search_row = column->add<gui::ChildWindow>("search_row");
  search_row->size = {0, 30 * dpi};
  search_row->no_scrollbar = true;
  search_row->add<gui::Spacer>(ImVec2(0, 2 * dpi));
  auto search_line = search_row->add<gui::SameLine>();
  search_line->spacing = 4 * dpi;
  auto search = search_line->add<gui::InputText>("##file_search");
  search->hint = "Search";
  search->width = -50 * dpi;
  auto sort_button = search_line->add<gui::Button>("\u00b7 \u00b7 \u00b7##sort");
  sort_button->theme = appearance.search_button_theme();
  sort_button->hover_cursor = ImGuiMouseCursor_Hand;
  auto sort_menu = search_line->add<gui::Popup>("sort_menu");
  sort_menu->theme = appearance.border_theme();
  std::weak_ptr<gui::Popup> weak_sort_menu = sort_menu;
  sort_button->hooks.callback.add([weak_sort_menu, dpi](gui::Item& button) {
    auto menu = weak_sort_menu.lock();
    if (!menu) return;
    // Just below the button, from its left edge, wherever on it the click was.
    const auto& at = button.state().rect;
    menu->place({at.min.x, at.max.y + 2 * dpi});
    menu->open();
  });
  add_tooltip(*search_row, sort_button, "Sort and search options");
  auto toggle = search_line->add<gui::Button>(std::string(gui::icon_tree) + "##view_toggle");
  toggle->theme = appearance.search_button_theme();
  toggle->hover_cursor = ImGuiMouseCursor_Hand;
  add_tooltip(*search_row, toggle, "Switch between tree and split view");
  sidebar::build_filter_row(*column, appearance, dpi);

  // The footer's strip under the file list, of which the item spacing above the footer is part:
  // as high as the plot toolbar's, so that its row stands a bar padding into the window's last
  // bar height, level with the toolbar's.
  const float area_height = -(gui::bar::height() - gui::bar::padding + sidebar_spacing_y * dpi);
  auto file_area = column->add<gui::ChildWindow>("file_area");
  file_area->size = {0, area_height};
  file_area->extra_flags = ImGuiWindowFlags_HorizontalScrollbar;
  auto split_area = column->add<gui::ChildWindow>("split_view_area");
  split_area->size = {0, area_height};
  split_area->no_scrollbar = true;
  split_area->set_show(false);
  std::weak_ptr<gui::ChildWindow> sorted_area = file_area;
  for (const bool ascending : {true, false})
    sort_menu->add<gui::MenuItem>(ascending ? "Sort A to Z" : "Sort Z to A")
        ->hooks.callback.add([sorted_area, ascending](gui::Item&) {
          if (auto area = sorted_area.lock()) sidebar::sort_file_area(*area, ascending);
        });
  sort_menu->add<gui::Separator>();
  sort_menu->add<gui::MenuItem>("Advanced search...")
      ->hooks.callback.add([weak_sort_menu](gui::Item&) {
        if (auto menu = weak_sort_menu.lock()) menu->close();
        sidebar::open_advanced_search();
      });

  auto footer = column->add<gui::HorizontalLayout>("##sidebar_footer");
  footer->align = gui::HorizontalLayout::Align::right;
  footer->theme = gui::bar::row_theme();
  auto count = footer->add<gui::Text>("0 selected");
  count->hover_cursor = ImGuiMouseCursor_Hand;
  auto expand = gui::bar::add_button(*footer, std::string(gui::icon_arrow_down) + "##expand_all");
  auto collapse =
      gui::bar::add_button(*footer, std::string(gui::icon_arrow_right) + "##collapse_all");
  gui::bar::add_tooltip(*sidebar, "Expand all", expand);
  gui::bar::add_tooltip(*sidebar, "Collapse all", collapse);
  std::weak_ptr<gui::ChildWindow> weak_area = file_area;
  expand->hooks.callback.add([weak_area](gui::Item&) {
    if (auto area = weak_area.lock()) sidebar::expand_all(*area);
  });
  collapse->hooks.callback.add([weak_area](gui::Item&) {
    if (auto area = weak_area.lock()) sidebar::collapse_all(*area);
  });

  main_window_state().sidebar_window = sidebar;
  return {search, file_area, count, split_area, toggle};
}

std::shared_ptr<gui::TabBar> build_plot_area(gui::Item& body, gui::Appearance& appearance) {
  auto no_spacing = std::make_shared<gui::Theme>();
  no_spacing->style(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0))
      .style(ImGuiStyleVar_FrameRounding, 0.0f);
  auto right_child = std::make_shared<gui::Theme>();
  right_child->color(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0))
      .style(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
  auto area = body.add<gui::ChildWindow>("plot_area");
  area->no_scrollbar = true;
  area->extra_flags = ImGuiWindowFlags_NoScrollWithMouse;
  area->theme = right_child;
  auto column = area->add<gui::VerticalLayout>();
  column->theme = no_spacing;
  auto bar = column->add<gui::TabBar>("plot_book_tab_bar");
  bar->reorderable = true;
  plotting::follow_tab_drags(*bar);
  bar->theme = appearance.book_tab_bar_theme();
  bar->overline_color = appearance.imgui_color("tab_selected_overline");
  appearance.register_theme_switch_callback([weak = std::weak_ptr<gui::TabBar>(bar), &appearance] {
    if (auto b = weak.lock()) {
      b->overline_color = appearance.imgui_color("tab_selected_overline");
      plotting::recolor_books(*b);
    }
  });
  bar->hooks.callback.add(
      [](gui::Item& b) { plotting::apply_overlay_visibility(static_cast<gui::TabBar&>(b)); });
  auto plus = bar->add<gui::TabButton>("+##add_book");
  plus->trailing = true;
  plus->hover_cursor = ImGuiMouseCursor_Hand;
  plus->theme = registered_color(appearance, ImGuiCol_Text,
                                 [&appearance] { return appearance.plus_button_text(); });
  std::weak_ptr<gui::TabBar> weak_bar = bar;
  plus->hooks.callback.add([weak_bar](gui::Item&) {
    if (auto b = weak_bar.lock()) add_plot_book(*b);
  });
  main_window_state().plot_book_tab_bar = bar;
  return bar;
}

std::optional<core::Key> shortcut_key(int glfw_key) {
  switch (glfw_key) {
    case GLFW_KEY_TAB:
      return core::Key::tab;
    case GLFW_KEY_T:
      return core::Key::t;
    case GLFW_KEY_W:
      return core::Key::w;
    case GLFW_KEY_S:
      return core::Key::s;
    case GLFW_KEY_N:
      return core::Key::n;
    case GLFW_KEY_O:
      return core::Key::o;
    case GLFW_KEY_Z:
      return core::Key::z;
    case GLFW_KEY_Y:
      return core::Key::y;
    default:
      return std::nullopt;
  }
}

}  // namespace

void setup_keyboard_shortcuts(gui::Viewport& viewport) {
  core::ShortcutServices services;
  const auto on_books = [](void (*action)(gui::TabBar&)) {
    return [action] {
      if (auto bar = main_window().plot_book_tab_bar.lock()) action(*bar);
    };
  };
  services.cycle_plot_tabs = [](bool backwards) {
    if (auto bar = main_window().plot_book_tab_bar.lock())
      plotting::cycle_plot_tabs(*bar, backwards);
  };
  services.add_new_plot_tab = on_books(plotting::add_new_plot_tab);
  services.close_active_plot_tab = on_books(plotting::close_active_plot_tab);
  services.save_current_workspace = [] { save_current_workspace(); };
  services.save_workspace_dialog = [] { save_workspace_dialog(); };
  services.open_workspace = load_workspace_callback;
  services.new_workspace = new_workspace_callback;
  services.undo = [] { return commands::bus().undo(); };
  services.redo = [] { return commands::bus().redo(); };
  services.text_field_is_editing = [] { return ImGui::GetIO().WantTextInput; };
  services.wake = [] { gui::ui::wake(); };
  const auto shortcuts = core::application_shortcuts(true);
  auto previous = viewport.hooks.key_press;
  viewport.hooks.key_press = [services, shortcuts, previous,
                              &viewport](const gui::KeyEvent& event) {
    if (previous) previous(event);
    if (event.key == GLFW_KEY_ESCAPE && !event.repeat) sidebar::handle_escape(viewport.root());
    if (auto key = shortcut_key(event.key))
      core::dispatch_shortcut(shortcuts,
                              {*key, event.modifiers.ctrl(), event.repeat, event.modifiers.shift()},
                              services);
    // The plot cell under the pointer takes its own Ctrl keys.
    if (!event.modifiers.ctrl()) return;
    if (auto subplot = plotting::get_active_subplot(main_window().plot_book_tab_bar.lock().get()))
      plotting::handle_cell_shortcut(subplot->shown_cells(), event.key, event.modifiers.ctrl(),
                                     event.repeat);
  };
}

const MainWindow& main_window() { return main_window_state(); }

void add_tooltip(gui::Item& parent, const std::shared_ptr<gui::Item>& target, std::string text,
                 float wrap_width) {
  auto tooltip = parent.add<gui::Tooltip>();
  tooltip->target = target;
  auto body = tooltip->add<gui::Text>(std::move(text));
  body->wrap = true;
  body->wrap_width = wrap_width;
}

std::shared_ptr<gui::Tab> add_plot_book(gui::TabBar& bar, std::optional<std::string> label) {
  return plotting::add_plot_book(bar, std::move(label));
}

std::optional<perf::Scan> step_plot_census(gui::Viewport& viewport, perf::CensusWalk& walk,
                                           double budget_s) {
  auto& raster = plotting::raster::LineRaster::instance();
  perf::CensusProbe probe;
  probe.is_frozen = [&raster](const plot::Plot& plot) { return raster.is_frozen(plot); };
  probe.is_parked = [&raster](const plot::PlotSeries& series) { return raster.is_parked(series); };
  const auto sidebar = main_window().sidebar_window.lock();
  return walk.step(&viewport.root(), sidebar.get(), probe, core::monotonic_seconds, budget_s);
}

// The performance monitor counts what the visible plots draw and reads raster at rest and the
// loading queue.
void wire_performance_monitor(gui::Viewport& viewport) {
  perf::PerfMonitor::Services services = perf::PerfMonitor::default_services();
  services.census = [&viewport, walk = std::make_shared<perf::CensusWalk>()] {
    return step_plot_census(viewport, *walk, perf::census_step_s);
  };
  services.raster_events = [] { return plotting::raster::LineRaster::instance().recent_events(); };
  services.files_loading = [] { return loaders::file_queue().is_loading(); };
  perf::monitor().set_services(std::move(services));
}

// The books' colours, how a plot or book is copied or moved, and the plot tab the undo history
// acts on.
void wire_plot_books(gui::Appearance& appearance, const std::shared_ptr<gui::TabBar>& book_bar) {
  auto& services = core::app().services<plotting::PlotBookServices>();
  services.book_colors = [&appearance] {
    std::vector<ImVec4> colors;
    for (const auto& [color, name] : appearance.current().book_colors)
      colors.push_back(gui::to_imvec4(color));
    return colors;
  };
  services.text_color = [&appearance] { return appearance.text_color(); };
  services.duplicate_plot = plotting::duplicate_plot;
  services.duplicate_book = plotting::duplicate_book;
  services.move_plot_to_book = plotting::move_plot_to_book;
  commands::bus().set_active_tab_provider(
      [weak = std::weak_ptr<gui::TabBar>(book_bar)]() -> commands::TabUid {
        auto bar = weak.lock();
        const auto tab = plotting::get_active_subplot(bar.get());
        return tab ? tab->record_uid() : commands::no_tab;
      });
  // Every command, undo and redo changes the workspace.
  commands::bus().set_workspace_marker([] { core::workspace_state().mark_dirty(); });
}

// What the plots read of the window: the sidebar they stand beside, the display's scale, and
// the colour of the sidebar's small plots.
void wire_window_services(gui::Appearance& appearance) {
  core::app().services<plotting::SubplotServices>().sidebar_window = [] {
    return std::shared_ptr<gui::Item>(main_window().sidebar_window.lock());
  };
  core::app().services<plotting::TabDocumentServices>().dpi = [] {
    return main_window().context ? main_window().context->viewport().dpi() : 1.0f;
  };
  core::app().services<plotting::downsampling::DisplayScale>() = {
      [] { return main_window().context ? main_window().context->viewport().dpi() : 1.0; },
      [] { return main_window().context ? main_window().context->viewport().scale() : 1.0; }};
  appearance.register_theme_color(sidebar::simple_plot_theme(), ImGuiCol_FrameBg, [&appearance] {
    return appearance.color("simple_plot_frame_bg");
  });
}

namespace {

// The performance counter in the menu bar's right group.
void build_performance_readout(gui::Viewport& viewport, gui::Appearance& appearance,
                               gui::Item& right_group) {
  perf::Readout::Services readout;
  readout.appearance = &appearance;
  readout.host = &viewport.root();
  readout.viewport_width = [&viewport] { return viewport.size().x; };
  readout.dpi = viewport.dpi();
  readout.border_theme = [&appearance] { return appearance.border_theme(); };
  readout.wake = [] { gui::ui::wake(); };
  perf::install(right_group, std::move(readout));
}

}  // namespace

std::shared_ptr<gui::Window> create_main_ui(gui::Context& context, gui::Appearance& appearance) {
  gui::Viewport& viewport = context.viewport();
  const float dpi = viewport.dpi();
  main_window_state().context = &context;
  const auto border = appearance.border_theme();
  auto menu_bar_theme = std::make_shared<gui::Theme>();
  menu_bar_theme->style(ImGuiStyleVar_FramePadding, ImVec2(4, 2))
      .style(ImGuiStyleVar_FrameBorderSize, 0.0f);
  appearance.register_theme_color(menu_bar_theme, ImGuiCol_Border,
                                  [&appearance] { return appearance.panel_border_color(); });

  auto window = viewport.root().add<gui::Window>("main_ui");
  window->primary = true;
  window->theme = menu_bar_theme;
  auto menu_bar = window->add<gui::MenuBar>();
  menu_bar->theme = menu_bar_theme;
  const bool experimental =
      core::preferences().get("experimental_features_enabled", false).get<bool>();
  build_file_menu(*menu_bar, border, experimental);
  build_edit_menu(*menu_bar, appearance, border);
  build_settings_menu(*menu_bar, appearance, border);
  if (core::preferences().get("experimental_features_enabled", false).get<bool>())
    build_addons_menu(*menu_bar, border);
  build_about_menu(*menu_bar, appearance, border);
  auto right = menu_bar->add<gui::HorizontalLayout>();
  right->theme = border;
  right->align = gui::HorizontalLayout::Align::right;
  build_performance_readout(viewport, appearance, *right);
  right->add<gui::Spacer>(ImVec2(12 * dpi, 0));
  right->add<gui::Spacer>(ImVec2(2 * dpi, 0));

  auto body_theme = std::make_shared<gui::Theme>();
  body_theme->color(ImGuiCol_Border, ImVec4(0, 0, 0, 0))
      .style(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  window->add<gui::Spacer>(ImVec2(0, 2 * dpi));
  auto body = window->add<gui::SameLine>("body");
  body->theme = body_theme;
  const SidebarParts sidebar = build_sidebar(*body, appearance, dpi);
  const auto book_bar = build_plot_area(*body, appearance);
  start_up({.context = context,
            .appearance = appearance,
            .search_bar = sidebar.search_bar,
            .file_area = sidebar.file_area,
            .selection_count_text = sidebar.selection_count_text,
            .split_view_area = sidebar.split_view_area,
            .view_toggle = sidebar.view_toggle,
            .book_bar = book_bar});
  const auto first_book = core::workspace_state().suppress();  // the first book is no edit
  add_plot_book(*book_bar, "Book 1");
  return window;
}

core::GuardServices guard_services() {
  core::GuardServices services;
  services.close_all_popups = [] { gui::popup_registry().close_all_popups(); };
  services.ask = [](const std::string& message, std::function<void(core::GuardAnswer)> answer) {
    gui::ui::post([message, answer = std::move(
                                answer)] { gui::show_unsaved_changes_prompt(message, answer); },
                  "unsaved_changes_prompt");
  };
  services.save_current_workspace = [](std::function<void()> on_complete) {
    gui::ui::post([on_complete = std::move(on_complete)] { save_current_workspace(on_complete); },
                  "save_current_workspace");
  };
  return services;
}

platform::OpenFilesRequest open_data_files_request() {
  // Every type the loaders read, one filter each, after one filter for all of them together
  // (workspace files among them: the loading queue opens those as workspaces).
  std::vector<platform::FileFilter> types;
  platform::FileFilter all_supported{"All supported files", {}};
  const auto add_supported = [&all_supported](const std::string& extension) {
    if (std::ranges::find(all_supported.extensions, extension) == all_supported.extensions.end())
      all_supported.extensions.push_back(extension);
  };
  for (const auto& loader : loaders::registered_loaders()) {
    platform::FileFilter filter{loader.name + " files", {}};
    for (const auto& extension : loader.extensions) {
      filter.extensions.push_back(extension.substr(1));
      add_supported(extension.substr(1));
    }
    types.push_back(std::move(filter));
  }
  add_supported("trazzo");
  types.insert(types.begin(), std::move(all_supported));
  types.push_back({"Trazzo Workspace", {"trazzo"}});
  types.push_back({"All Files", {"*"}});
  return {"Select File(s) to Open", "~/Documents", true, std::move(types)};
}

namespace {

// The main window, named for the desktop's file dialogs so that they open over it.
std::string dialog_parent_window() {
  gui::Context* context = main_window().context;
  return platform::parent_window_id(context ? context->viewport().window() : nullptr);
}

std::shared_ptr<platform::FileDialog> file_dialog() {
  if (auto lent = core::app().services<ShellServices>().file_dialog) return lent;
  static const std::shared_ptr<platform::FileDialog> program_dialog =
      []() -> std::shared_ptr<platform::FileDialog> {
    if (auto native = platform::make_native_file_dialog()) return native;
    return std::make_shared<gui::InProgramFileDialog>();
  }();
  return program_dialog;
}

const platform::FileFilter workspace_filter{"Trazzo Workspace (*.trazzo)", {"trazzo"}};

// The first chosen path, handed to `chosen` on the UI thread.
platform::FilesChosen first_path_to(WorkspaceCommandServices::PathChosen chosen, const char* name) {
  return [chosen = std::move(chosen), name](std::vector<std::filesystem::path> paths) {
    gui::ui::post(
        [chosen, paths] { chosen(paths.empty() ? std::nullopt : std::optional(paths.front())); },
        name);
  };
}

// Proposes the workspace's own file, or "workspace.trazzo" in ~/Documents while it is untitled.
platform::SaveFileRequest save_workspace_request() {
  platform::SaveFileRequest request{"Save Workspace As",
                                    "~/Documents",
                                    "workspace.trazzo",
                                    {workspace_filter},
                                    dialog_parent_window()};
  if (auto current = core::workspace_state().path()) {
    request.default_location = current->parent_path().string();
    request.current_name = current->filename().string();
  }
  return request;
}

// Whether the start told the user that the settings folder cannot be written.
std::atomic<bool> settings_not_kept_told{false};

// Says once that the proxy password is kept for this run only.
void tell_secrets_kept_for_this_run() {
  static std::atomic<bool> told{false};
  if (told.exchange(true)) return;
  gui::ui::post(
      [] {
        gui::show_warning_notification(
            "No protected credential store is available, so your proxy password is kept only "
            "until Trazzo ends");
      },
      "secrets_kept_for_this_run");
  gui::ui::wake();
}

}  // namespace

std::optional<std::string> start_write_notice(const std::optional<std::string>& settings_problem,
                                              const platform::CrashLogPlace& crash_log) {
  std::string notice;
  if (settings_problem)
    notice = "Trazzo cannot write to its settings folder " + core::utf8_path(core::user_folder()) +
             " (" + *settings_problem +
             "), so settings you change stay in force only until Trazzo ends.";
  if (!crash_log.why_not_usual.empty()) {
    if (!notice.empty()) notice += " ";
    notice += crash_log.path.empty()
                  ? "Crash reports are not written: " + core::utf8_path(core::crash_log_path()) +
                        " cannot be opened (" + crash_log.why_not_usual + ")."
                  : "Crash reports go to " + core::utf8_path(crash_log.path) + ", as " +
                        core::utf8_path(core::crash_log_path()) + " cannot be opened (" +
                        crash_log.why_not_usual + ").";
  }
  if (notice.empty()) return std::nullopt;
  return notice;
}

void tell_what_start_cannot_write(const platform::CrashLogPlace& crash_log) {
  const auto settings_problem = core::why_folder_cannot_be_written(core::user_folder());
  const auto notice = start_write_notice(settings_problem, crash_log);
  settings_not_kept_told = settings_problem.has_value();
  if (!notice) return;
  core::debug_logger().warning("{}", *notice);
  gui::ui::post([message = *notice] { gui::show_warning_notification(message); },
                "start_cannot_write");
  gui::ui::wake();
}

// Says once that a settings file the program could not read was kept beside the new one, once
// that the proxy password is kept for this run only, and each save of the settings that failed.
void wire_settings_file_notice() {
  static core::Subscription for_this_run;
  for_this_run = core::app().events().subscribe<core::ProxySecretsKeptForThisRun>(
      [](const core::ProxySecretsKeptForThisRun&) { tell_secrets_kept_for_this_run(); });
  // The secret store was handed over before the window was built.
  if (core::preferences().keeps_secrets_for_this_run_only()) tell_secrets_kept_for_this_run();
  static core::Subscription told;
  told = core::app().events().subscribe<core::PreferencesSetAside>(
      [](const core::PreferencesSetAside& e) {
        const std::string message = "Your settings file could not be read (" + e.why +
                                    "), so Trazzo saved the settings anew; the old file is kept "
                                    "as " +
                                    e.aside.string();
        gui::ui::post([message] { gui::show_warning_notification(message); },
                      "settings_file_set_aside");
        gui::ui::wake();
      });
  static core::Subscription not_saved;
  not_saved = core::app().events().subscribe<core::PreferencesNotSaved>(
      [](const core::PreferencesNotSaved& e) {
        // The start told already that the settings are not kept.
        if (settings_not_kept_told) return;
        const std::string message = "Could not save your settings to " + e.file.string() + " (" +
                                    e.why + "); they stay in force until Trazzo ends";
        gui::ui::post([message] { gui::show_warning_notification(message); }, "settings_not_saved");
        gui::ui::wake();
      });
}

void wire_workspace_commands(const std::shared_ptr<gui::TabBar>& book_bar) {
  core::app().services<loaders::OpenServices>().open_workspace = open_workspace_file;
  auto& workspace_services = core::app().services<WorkspaceCommandServices>();
  workspace_services.add_plot_book = [weak_bar =
                                          std::weak_ptr(book_bar)](const std::string& label) {
    if (auto b = weak_bar.lock()) add_plot_book(*b, label);
  };
  workspace_services.show_progress = sidebar::show_progress_window;
  workspace_services.close_progress = sidebar::close_progress_window;
  workspace_services.open_path = [](WorkspaceCommandServices::PathChosen chosen) {
    // Opens where the user last saved or opened a workspace, in this run or an earlier one.
    auto folder = core::remembered_folder(workspace_folder_key);
    if (!folder) folder = core::workspace_state().last_folder();
    const platform::OpenFilesRequest request{"Load Workspace",
                                             folder ? core::utf8_path(*folder) : "~/Documents",
                                             false,
                                             {workspace_filter},
                                             dialog_parent_window()};
    file_dialog()->open_files(request, first_path_to(std::move(chosen), "load_workspace_chosen"));
  };
  workspace_services.save_path = [](WorkspaceCommandServices::PathChosen chosen) {
    file_dialog()->save_file(save_workspace_request(),
                             first_path_to(std::move(chosen), "save_workspace_chosen"));
  };
}

void wire_exports(gui::Viewport& viewport, gui::Appearance& appearance) {
  auto& sidebar_services = core::app().services<sidebar::SidebarServices>();
  sidebar_services.save_dialog = [](sidebar::SaveRequest request,
                                    WorkspaceCommandServices::PathChosen chosen) {
    const platform::SaveFileRequest save{request.title,
                                         core::utf8_path(request.proposed.parent_path()),
                                         core::utf8_path(request.proposed.filename()),
                                         {{request.filter_description, {request.pattern}}},
                                         dialog_parent_window(),
                                         true};
    file_dialog()->save_file(save, first_path_to(std::move(chosen), "export_file_chosen"));
  };
  core::app().services<exporting::ExportServices>() = {
      &viewport, &appearance, [] { return main_window().plot_book_tab_bar.lock(); },
      plotting::show_screenshot_tooltips};
  core::app().services<plotting::ToolbarActions>() = {
      exporting::take_screenshot,
      [](plotting::PlotTab& subplot) {
        exporting::export_svg_with_notification(
            std::dynamic_pointer_cast<plotting::PlotTab>(subplot.shared_from_this()));
      },
  };
}

std::shared_ptr<platform::FileDialog> program_file_dialog() { return file_dialog(); }
std::string program_dialog_parent() { return dialog_parent_window(); }

// The Open dialog starts where the user last chose data files from, in this run or an earlier
// one, whichever dialog (the system's or the program's own) they chose them in.
constexpr std::string_view data_folder_key = "last_data_folder";

void show_open_file() {
  platform::OpenFilesRequest request = open_data_files_request();
  if (const auto folder = core::remembered_folder(data_folder_key))
    request.default_location = core::utf8_path(*folder);
  request.parent_window = dialog_parent_window();
  file_dialog()->open_files(request, [](std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return;  // cancelled
    core::remember_folder(data_folder_key, paths.front().parent_path());
    gui::ui::post([paths = std::move(paths)] { loaders::load_timeseries_data(paths); },
                  "load_timeseries_data");
  });
}

void new_workspace_callback() {
  core::guard_unsaved_changes(
      core::workspace_state(), guard_services(),
      [] {
        gui::ui::post(
            [] {
              start_new_workspace();
              gui::ui::wake();
            },
            "new_workspace");
      },
      "creating a new workspace");
}

void load_workspace_callback() {
  core::guard_unsaved_changes(
      core::workspace_state(), guard_services(),
      [] { gui::ui::post([] { load_workspace_dialog(); }, "load_workspace_dialog"); },
      "opening another workspace");
}

void open_workspace_file(const std::filesystem::path& path, std::function<void()> settled) {
  // The guard runs nothing on Cancel; the caller still hears that the question is over.
  core::GuardServices services = guard_services();
  services.ask = [ask = services.ask, settled](const std::string& message,
                                               std::function<void(core::GuardAnswer)> answer) {
    ask(message, [answer, settled](core::GuardAnswer choice) {
      answer(choice);
      if (choice == core::GuardAnswer::cancel && settled) settled();
    });
  };
  core::guard_unsaved_changes(
      core::workspace_state(), services,
      [path, settled] {
        gui::ui::post([path, settled] { load_workspace_file(path, settled); },
                      "load_workspace_file");
      },
      "opening another workspace");
}

void bind_workspace_title() {
  core::workspace_state().init({
      .set_title =
          [](const std::string& title) {
            gui::ui::post(
                [title] {
                  if (auto* context = main_window().context) context->viewport().set_title(title);
                },
                "window_title");
          },
      .wake = [] { gui::ui::wake(); },
  });
}

namespace {

// What quitting now does to the file of the save that runs, or ran while the question showed. A
// save writes a temporary file and renames it over the workspace's file at its end, so quitting
// before that leaves the old file.
std::string quit_during_save_text() {
  if (save_wrote_its_file()) return "The workspace has been saved. Quit Trazzo?";
  if (operation_running())
    return "A workspace is being saved. Quit without waiting? The file stays as it was before "
           "this save.";
  return "The save has ended, leaving the file as it was. Quit Trazzo?";
}

// Asks whether to quit while a workspace is being saved, saying what that does as the save goes
// on. Quit closes at once while the save runs; once it has ended, Quit is a close request as any
// other, which asks about the changes the save did not hold.
void ask_to_quit_during_save(gui::Viewport& viewport) {
  const std::string text = quit_during_save_text();
  const auto dialog = gui::show_confirm_dialog(
      "Quit Trazzo", text,
      [&viewport] {
        if (operation_running()) {
          viewport.close();
          gui::ui::wake();
        } else {
          on_close_request(viewport);
        }
      },
      "Quit");
  dialog->hooks.render.add([shown = std::weak_ptr(dialog->find(text))](gui::Item&) {
    if (const auto item = shown.lock()) {
      std::string now = quit_during_save_text();
      if (item->label() != now) item->set_label(std::move(now));
    }
  });
}

}  // namespace

void on_close_request(gui::Viewport& viewport) {
  if (load_running()) {
    gui::show_confirm_dialog(
        "Quit Trazzo", "A workspace is being loaded. Quit and cancel the load?",
        [&viewport] {
          cancel_load();
          viewport.close();
          gui::ui::wake();
        },
        "Quit");
    return;
  }
  if (operation_running()) {
    ask_to_quit_during_save(viewport);
    return;
  }
  core::guard_unsaved_changes(
      core::workspace_state(), guard_services(),
      [&viewport] {
        gui::ui::post([&viewport] { viewport.close(); }, "quit");
        gui::ui::wake();
      },
      "quitting");
}

}  // namespace trazzo::app
