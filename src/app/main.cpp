// Trazzo: opens the main window and runs the frame loop until the window closes.

#include <exception>

#include <spdlog/spdlog.h>

#include "gui/context.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

int main() {
  using namespace trazzo::gui;
  try {
    Context context(ViewportOptions{.title = "Trazzo"});
    Viewport& viewport = context.viewport();
    viewport.wait_for_input = true;

    auto main_window = viewport.root().add<Window>("Trazzo");
    main_window->primary = true;
    auto menu_bar = main_window->add<MenuBar>();
    auto file_menu = menu_bar->add<Menu>("File");
    auto quit = file_menu->add<MenuItem>("Quit", "Ctrl+Q");
    quit->hooks.callback.add([&viewport](Item&) { viewport.close(); });
    main_window->add<Text>("Open time series through the File menu.");

    context.run();
  } catch (const std::exception& e) {
    spdlog::critical("[STARTUP] {}", e.what());
    return 1;
  }
  return 0;
}
