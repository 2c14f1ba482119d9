#pragma once

#include <cstdint>
#include <optional>

namespace trazzo::platform {

// A top-level window of the platform (an HWND on Windows).
using WindowHandle = std::uintptr_t;

// The first visible, parentless top-level window of this process; nothing off Windows.
std::optional<WindowHandle> get_current_process_window_handle();
// Asks the Desktop Window Manager for a dark title bar; false off Windows.
bool set_window_dark_mode(WindowHandle window);
// Both of the above for the program's main window; false off Windows, without logging.
bool apply_dark_mode_to_current_window();

}  // namespace trazzo::platform
