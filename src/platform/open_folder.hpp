#pragma once
// Shows a folder in the desktop's file browser.

#include <filesystem>

namespace trazzo::platform {

// Asks the desktop to open `folder` with its default action (xdg-open, an argument vector and no
// shell). Throws std::runtime_error when the request cannot be started.
void open_in_file_browser(const std::filesystem::path& folder);

}  // namespace trazzo::platform
