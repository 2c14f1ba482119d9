#include "app/update_wiring.hpp"

#include "app/main_window.hpp"
#include "core/config_file.hpp"
#include "core/preferences.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/viewport.hpp"

namespace trazzo::app {

update::UpdateUi update_ui(gui::Appearance& appearance) {
  update::UpdateUi ui;
  if (gui::Context* context = main_window().context) {
    gui::Viewport& viewport = context->viewport();
    ui.host = viewport.root().shared_from_this();
    ui.viewport_size = [&viewport] { return viewport.size(); };
  }
  ui.warning_color = [&appearance] { return appearance.warning_color(); };
  ui.border_theme = appearance.border_theme();
  return ui;
}

void start_update_check(bool test_update, gui::Appearance& appearance) {
  const auto silent_setting = core::preferences().get("auto_update_silent", false);
  const bool silent = silent_setting.is_boolean() && silent_setting.get<bool>();
  if (silent && !test_update)
    update::check_for_updates_background(update_ui(appearance), false, true);
  else if (core::auto_update_enabled() || test_update)
    update::check_for_updates_background(update_ui(appearance), test_update, false);
}

}  // namespace trazzo::app
