#include "update/update_check.hpp"

#include <fstream>

#include <unistd.h>

#include "core/background_work.hpp"
#include "core/config_file.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/version.hpp"
#include "gui/ui_queue.hpp"
#include "platform/update_framework.hpp"
#include "update/update_window.hpp"

namespace trazzo::update {
namespace {

constexpr const char* shipped_update_url = "https://updates.trazzo.app/feed";

platform::UpdateOptions startup_options() {
  return {
      .AllowVersionDowngrade = false, .ExplicitChannel = "beta", .MaximumDeltasBeforeFallback = 5};
}

// Windows are built on the UI thread; the worker hands the build over and goes on.
void open_window(const UpdateUi& ui, std::shared_ptr<platform::UpdateManager> manager = {},
                 std::optional<platform::UpdateInfo> info = {}, bool prefilled = false) {
  gui::ui::post(
      [ui, manager = std::move(manager), info = std::move(info), prefilled] {
        try {
          if (prefilled)
            show_update_window(ui, manager, info, "beta");
          else
            show_update_window(ui);
        } catch (const std::exception& e) {
          core::error_logger().error("Background update check failed: {}", e.what());
        }
      },
      "update window");
  gui::ui::wake();
}

void background_update_check(const UpdateUi& ui, bool test_mode, bool silent) {
  const auto& info_log = core::debug_logger();
  try {
    info_log.info("Checking for updates in background...");
    std::shared_ptr<platform::UpdateManager> manager;
    try {
      info_log.info("Current version: {}", core::build_version());
      manager = platform::update_framework().create_manager(update_url(), startup_options());
    } catch (const std::exception& e) {
      info_log.info("Not running in packaged mode: {}", e.what());
      if (test_mode) {
        info_log.info("Test mode: Opening update window anyway");
        open_window(ui);
      }
      return;
    }
    info_log.info("Checking for updates at: {} (beta channel)", update_url());
    const std::optional<platform::UpdateInfo> info = manager->check_for_updates();
    info_log.info("Update check result: {}", info ? info->text : "None");
    if (!info) {
      info_log.info("No updates available");
      if (test_mode) {
        info_log.info("Test mode: Opening update window with no updates");
        open_window(ui, manager, std::nullopt, true);
      }
      return;
    }
    const std::string version = info->TargetFullRelease.Version;
    info_log.info("Update available: {}", version);
    if (!silent) {
      open_window(ui, manager, info, true);
      return;
    }
    if (!update_root_writable()) {
      info_log.info(
          "Silent auto-update skipped for system-wide install at '{}': applying would require an "
          "administrator "
          "(UAC) prompt. Use the in-app updater instead.",
          update_install_root().value_or("").string());
      return;
    }
    try {
      info_log.info("Background auto-update: downloading update silently...");
      manager->download_updates(*info, {});
      info_log.info("Background auto-update: staging update for next launch...");
      manager->wait_exit_then_apply_updates(*info, true, false);
      info_log.info("Background auto-update: v{} staged, will be applied on next launch.", version);
    } catch (const std::exception& e) {
      core::error_logger().error("Background auto-update failed: {}", e.what());
    }
  } catch (const std::exception& e) {
    core::error_logger().error("Background update check failed: {}", e.what());
    if (test_mode) open_window(ui);
  }
}

}  // namespace

std::string update_url() {
  const auto value = core::preferences().get(update_url_key, shipped_update_url);
  return value.is_string() ? value.get<std::string>() : shipped_update_url;
}

std::optional<std::filesystem::path> update_install_root() {
  const auto executable = platform::update_framework().packaged_executable();
  if (!executable) return std::nullopt;
  return executable->parent_path().parent_path();
}

bool update_root_writable() {
  const auto root = update_install_root();
  if (!root) return true;
  const auto probe = *root / (".trazzo_update_write_test_" + std::to_string(::getpid()));
  {
    std::ofstream file(probe, std::ios::binary);
    if (!file) return false;
  }
  std::error_code error;
  return std::filesystem::remove(probe, error) && !error;
}

void check_for_updates_background(UpdateUi ui, bool test_mode, bool silent) {
  core::background_work().start("update check",
                                [ui = std::move(ui), test_mode, silent](std::stop_token) {
                                  background_update_check(ui, test_mode, silent);
                                });
}

void auto_update_callback(bool value, const std::function<void()>& start_check) {
  try {
    // A broken file stays as it is: reading it first fails before anything is written.
    core::read_config();
    core::write_config_value("auto_update", value);
    core::debug_logger().info("Auto-Update set to: {}", value ? "True" : "False");
  } catch (const std::exception& e) {
    core::error_logger().error("Failed to save auto-update preference: {}", e.what());
    return;
  }
  if (value && start_check) start_check();
}

}  // namespace trazzo::update
