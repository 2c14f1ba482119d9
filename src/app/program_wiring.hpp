#pragma once
// The program's window as it starts: the main window, whose start-up (app/start_up.hpp) fills
// the hooks the features ask of the shell, then the toasts the loaders and the sidebar report
// through, and the live streams' services.

#include <memory>

#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

std::shared_ptr<gui::Window> wire_program_window(gui::Context& context,
                                                 gui::Appearance& appearance);

}  // namespace trazzo::app
