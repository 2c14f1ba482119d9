#pragma once
// The program's window as it starts: the main window, whose start-up (app/start_up.hpp) fills
// the hooks the features ask of the shell, then the toasts the loaders and the sidebar report
// through, and the live streams' services.

#include <functional>
#include <memory>

#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/frame_hooks.hpp"
#include "gui/viewport.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

// The program's frame hooks on its viewport, attached while this lives.
struct WindowHooks {
  gui::FrameHookList::Attachment startup;
  gui::FrameHookList::Attachment program;
};

// The program's hooks on its window, before the features' own: the main theme, the frame hooks
// around the loop (app/frame_hooks.hpp; `first_frame_presented` runs after the first frame
// drawn), the close request through the unsaved-changes guard, and the popups' host, size and
// border theme.
[[nodiscard]] WindowHooks wire_window_hooks(gui::Viewport& viewport, gui::Appearance& appearance,
                                            std::function<void()> first_frame_presented);

std::shared_ptr<gui::Window> wire_program_window(gui::Context& context,
                                                 gui::Appearance& appearance);

}  // namespace trazzo::app
