#pragma once
// The program's start-up and end, in the one order main.cpp runs them and the wiring test walks
// them: the process's set-up, the window's, then the window's hooks and the main window with
// all the program starts with it; after the frame loop, the end.

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/secret_store.hpp"
#include "gui/appearance.hpp"
#include "gui/context.hpp"
#include "gui/frame_hooks.hpp"
#include "gui/viewport.hpp"
#include "gui/window.hpp"
#include "platform/crash_diagnostics.hpp"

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

// The process's set-up before any window: the proxy password kept in `secrets` (the desktop's
// secret store when none is given) and the proxy setting applied to every request from here on.
void set_up_process(std::shared_ptr<core::SecretStore> secrets = nullptr);

// The window as the program opens it: the interface font at the display's scale, the theme the
// settings name, frames drawn on input or when asked, its place on the screen, its pixels kept
// for the exports that read them, and the frame rate of the settings.
void set_up_window(gui::Context& context, gui::Appearance& appearance);

// What the command line asks of the start.
struct ProgramStart {
  bool test_update = false;                  // an update check whatever the settings say
  std::vector<std::filesystem::path> files;  // opened in this order
  platform::CrashLogPlace crash_log;         // where the crash diagnostics write
};

// The main window and what the program starts with it, in order: the UI queue timed for the
// performance monitor, the main window (whose start-up fills the features' hooks), the toasts,
// the word on what the start cannot write (the settings folder, the crash log),
// the live streams' services, the update check, the start-up news, the command line's files, and
// the window's title bound to the workspace last, so that nothing before counts as an edit.
std::shared_ptr<gui::Window> wire_program_window(gui::Context& context, gui::Appearance& appearance,
                                                 const ProgramStart& start = {});

// The program's end once its frame loop has stopped, in order: a loading worker waiting for a
// time-column answer gets "skip" and ends its batch, the live streams stop, open add-on forms
// close as cancelled and running add-ons are asked to stop (for a bounded time), feedback being
// sent and update checks and downloads are abandoned and their threads end, and the toasts
// leave the window; all before the window, the UI queue and the app's services go (the queue is
// stopped by now, so none of them waits for the UI thread).
void shut_down_program();

}  // namespace trazzo::app
