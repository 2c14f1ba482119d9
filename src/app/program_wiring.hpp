#pragma once
// The main window with every service the features ask of the shell, wired as the program
// starts: the window and its menus, the toasts the loaders and the sidebar report through, and
// the live streams' services.

#include <memory>

#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

std::shared_ptr<gui::Window> wire_program_window(gui::Context& context,
                                                 gui::Appearance& appearance);

}  // namespace trazzo::app
