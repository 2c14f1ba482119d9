#pragma once
// The start-up update check, the install root and the Auto-Update switch.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

namespace trazzo::gui {
class Item;
struct Theme;
}  // namespace trazzo::gui

namespace trazzo::update {

// Where update windows are shown, and what they take from the running GUI.
struct UpdateUi {
  std::weak_ptr<gui::Item> host;  // the viewport's root
  std::function<ImVec2()> viewport_size;
  std::function<ImVec4()> warning_color;
  std::shared_ptr<gui::Theme> border_theme;
};

// The update feed's address: the setting "update_url", else the maker's feed.
inline constexpr std::string_view update_url_key = "update_url";
std::string update_url();

// The installation folder (parent of the folder `current` holding the executable); none in a
// development run.
std::optional<std::filesystem::path> update_install_root();
// Whether the install root can be written without elevation; true in a development run.
bool update_root_writable();

// Starts the background check on a thread of the program's background work
// (core/background_work.hpp) and returns at once.
void check_for_updates_background(UpdateUi ui, bool test_mode = false, bool silent = false);

// The Auto-Update checkbox: stores `value` as `auto_update` in config.json and, when switched
// on, starts a background check through `start_check`.
void auto_update_callback(bool value, const std::function<void()>& start_check);

}  // namespace trazzo::update
