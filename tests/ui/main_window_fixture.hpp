#pragma once
// A test with the program's main window in the test window: a temporary home folder, the main
// theme, popups hosted in the window and a fresh workspace. A test class calls
// show_main_window() from its constructor once its own set-up is done.

#include <memory>

#include "addons/runner.hpp"
#include "app/main_window.hpp"
#include "core/workspace_state.hpp"
#include "gui/appearance.hpp"
#include "gui/popups.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::ui_test {

class MainWindowTest : public UiTest {
 protected:
  // As the program ends: the main window started add-on discovery, whose Python start-up and
  // imports must not run on while the test program exits.
  ~MainWindowTest() override {
    if (window) addons::shutdown_addons();
  }
  void show_main_window() {
    ui.viewport().theme = appearance.main_theme();
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    window = app::create_main_ui(ui.context(), appearance);
    core::workspace_state().reset_new();
  }

  test::TempHome home;
  gui::Appearance appearance{gui::themes_folder()};
  std::shared_ptr<gui::Window> window;
};

}  // namespace trazzo::ui_test
