#include "app/start_up.hpp"

#include "app/addons_menu.hpp"
#include "app/drop_wiring.hpp"
#include "app/equation_wiring.hpp"
#include "app/live_mode_wiring.hpp"
#include "app/main_window.hpp"
#include "app/template_wiring.hpp"
#include "app/workspace_wiring.hpp"
#include "core/preferences.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/menus/band_popup.hpp"
#include "plotting/menus/markup_edit.hpp"
#include "plotting/menus/series_drag.hpp"
#include "plotting/plotting_start.hpp"
#include "plotting/preference_refresh.hpp"
#include "plotting/theme_refresh.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "sidebar/split_view.hpp"

namespace trazzo::app {

void start_up(const WindowParts& parts) {
  gui::Viewport& viewport = parts.context.viewport();
  gui::Appearance& appearance = parts.appearance;
  const std::weak_ptr<gui::TabBar> book_bar = parts.book_bar;

  // Plotting's binders, module hosts and series hooks come first: everything after builds on them.
  plotting::start_plotting();
  wire_performance_monitor(viewport);
  // A new series item is decorated in the order installed: plotting's own decoration, the LIVE
  // waiting mark, then the series' popup entries and legend drag.
  wire_live_mode([] { return main_window().plot_book_tab_bar.lock(); }, &appearance);
  sidebar::install_group_stripes(appearance);
  sidebar::install_search(parts.search_bar, parts.file_area);
  wire_window_services(appearance);

  // What every plot tab and its items are given.
  plotting::install_tab_drops();
  plotting::install_series_edit();
  plotting::install_band_edit();
  plotting::install_markup_edit();
  plotting::install_annotation_colors(appearance);
  wire_templates(program_file_dialog);
  wire_plot_books(appearance, parts.book_bar);
  wire_workspace_view(parts.book_bar);
  plotting::install_preference_refresh(viewport.root(), book_bar);

  // The sidebar; the split view shows the view the user left once it is built.
  sidebar::wire_sidebar(viewport, parts.file_area, parts.selection_count_text,
                        main_window().sidebar_window.lock());
  sidebar::install_split_view(viewport, parts.split_view_area, parts.view_toggle, &appearance);
  const auto stored_view = core::preferences().get("sidebar_view", "tree");
  sidebar::set_view_mode(stored_view.is_string() ? stored_view.get<std::string>() : "tree", false);

  // Where the features meet: drops, equations, theme switches, keys, notices, commands, exports,
  // add-ons.
  wire_drops(viewport, &appearance);
  wire_equation_channels(appearance, book_bar);
  appearance.register_theme_switch_callback(
      [] { plotting::refresh_all_plot_colors(main_window().plot_book_tab_bar.lock().get()); });
  setup_keyboard_shortcuts(viewport);
  wire_settings_file_notice();
  wire_workspace_commands(parts.book_bar);
  wire_exports(viewport, appearance);
  wire_addon_services();
}

}  // namespace trazzo::app
