#pragma once
// A main window with the sidebar's file area and footer count, wired as the program does.

#include <memory>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "core/scope_guard.hpp"
#include "gui/containers.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/services.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "ui/harness/harness.hpp"

namespace trazzo::sidebar {

class SidebarUiFixture : public ui_test::UiTest {
 protected:
  void SetUp() override {
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    auto column = window->add<gui::ChildWindow>("sidebar");
    column->size = {200, 0};
    file_area = column->add<gui::ChildWindow>("file_area");
    file_area->size = {0, -26};
    count_text = column->add<gui::Text>("0 selected");
    wire_sidebar(ui.viewport(), file_area, count_text, column);
    ui.viewport().hooks.key_press = [this](const gui::KeyEvent& key) {
      if (key.key == GLFW_KEY_ESCAPE && !key.repeat) handle_escape(ui.root());
    };
    selection().clear(true);
    ui.frame(2);
  }
  // wire_sidebar and the tests fill the sidebar's services; they end with the test.
  core::ScopedOverride<SidebarServices> services_{core::app().services<SidebarServices>()};
  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<gui::Text> count_text;
};

}  // namespace trazzo::sidebar
