#include "plotting/live/follow_control.hpp"

#include <algorithm>

#include <imgui.h>

#include "commands/bus.hpp"
#include "gui/bar.hpp"
#include "gui/containers.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/live/live_lines.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting::live {

namespace {

void on_plot_command(commands::TabUid tab) {
  if (auto* subplot = bound_tab(tab)) update_follow_control(*subplot);
}

// Fills the menu afresh from the tab's current window.
// The control lives inside its tab, so its callbacks never outlive `subplot`.
void fill_menu(gui::Popup& menu, PlotTab& subplot) {
  for (const auto& child : std::vector(menu.children())) child->remove();
  const FollowWindow current = follow_state(subplot).span;
  for (const auto& choice : FOLLOW_CHOICES) {
    const std::string mark(choice.window == current ? gui::icon_dot : gui::icon_blank);
    auto item = menu.add<gui::Selectable>(mark + " " + choice.label);
    item->hooks.callback.add([&subplot, &menu, window = choice.window](gui::Item&) {
      menu.close();
      set_follow_span(subplot, window);
      gui::ui::wake();
    });
  }
}

}  // namespace

std::shared_ptr<gui::Item> create_follow_dropdown(PlotTab& subplot, gui::Item& toolbar) {
  auto& state = follow_state(subplot);
  state.span = FOLLOW_AUTO;
  auto layout = toolbar.add<gui::HorizontalLayout>("##live_window");
  layout->theme = gui::bar::row_theme();
  layout->set_show(false);
  layout->add<gui::Text>("Window:");
  auto label = layout->add<gui::Text>(follow_label(state.span));
  auto arrow =
      gui::bar::add_button(*layout, std::string(gui::icon_arrow_down) + "##live_window_menu");
  gui::bar::add_tooltip(*layout, "Time span shown while following live data");
  auto menu = layout->add<gui::Popup>("Live window");
  arrow->hooks.callback.add([&subplot, menu = menu.get()](gui::Item&) {
    fill_menu(*menu, subplot);
    menu->open();
  });
  state.label = label;
  state.layout = layout;
  commands::bus().add_listener("live_follow_control", on_plot_command);
  update_follow_control(subplot);
  return layout;
}

}  // namespace trazzo::plotting::live
