#pragma once
// The "Check for Updates" window: channel choice, manual check, download and install.

#include <memory>
#include <optional>
#include <string>

#include "platform/update_framework.hpp"
#include "update/update_check.hpp"

namespace trazzo::gui {
class Window;
}

namespace trazzo::update {

// What every callback of one window shares.
struct UpdateWindowState {
  std::shared_ptr<platform::UpdateManager> manager;
  std::optional<platform::UpdateInfo> update_info;
  bool downloading = false;
  std::string channel;
};

// Builds a new window on the UI thread, under `ui.host`, and returns it.
std::shared_ptr<gui::Window> show_update_window(
    const UpdateUi& ui, std::shared_ptr<platform::UpdateManager> prefill_manager = {},
    std::optional<platform::UpdateInfo> prefill_update_info = {},
    std::string prefill_channel = "beta");

}  // namespace trazzo::update
