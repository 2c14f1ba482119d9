#pragma once
// Shows a folder in the desktop's file browser.

#include <filesystem>
#include <functional>
#include <string>

namespace trazzo::platform {

// Asks the desktop to open `folder` with its default action (xdg-open, an argument vector and no
// shell). When the desktop cannot (no opener installed, or the opener reports a failure, as it
// does where no file manager runs), `on_failure` gets the reason, on a thread of its own.
void open_in_file_browser(const std::filesystem::path& folder,
                          std::function<void(const std::string& reason)> on_failure);

}  // namespace trazzo::platform
