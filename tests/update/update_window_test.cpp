#include "update/update_window.hpp"

#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "core/preferences.hpp"

#include "fake_update_framework.hpp"
#include "gui/containers.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::update {
namespace {

using test::FakeUpdateScript;
using test::ScopedFakeFramework;

platform::UpdateInfo release(std::string version) { return {{version}, "release " + version}; }

class UpdateWindowTest : public ::testing::Test {
 protected:
  std::shared_ptr<gui::Window> open(std::shared_ptr<platform::UpdateManager> manager = {},
                                    std::optional<platform::UpdateInfo> info = {}) {
    UpdateUi ui;
    ui.host = host;
    ui.viewport_size = [] { return ImVec2(1000, 600); };
    window = show_update_window(ui, std::move(manager), std::move(info));
    return window;
  }
  std::string status() const { return window->children()[2]->label(); }
  std::string log() const { return window->find_as<gui::InputText>("##update_log")->value; }
  gui::ProgressBar& bar() const { return *window->find_as<gui::ProgressBar>("##progress"); }
  gui::Button& button(std::string_view label) const { return *window->find_as<gui::Button>(label); }
  void press(std::string_view label) const {
    const auto fns = button(label).hooks.callback.fns();  // as the item layer runs them: a copy
    for (const auto& fn : fns) fn(button(label));
  }
  std::vector<bool> buttons_enabled() const {
    return {button("Check for Updates").enabled(), button("Download Update").enabled(),
            button("Install & Restart").enabled()};
  }
  UpdateWindowState& state() const {
    return **std::any_cast<std::shared_ptr<UpdateWindowState>>(&window->user_data);
  }
  // Waits for the download worker, then runs what it handed to the UI thread.
  void finish_download() {
    core::background_work().wait();
    ui_queue.queue().run_pending();
    ASSERT_FALSE(state().downloading);
  }

  gui::ScopedUiQueue ui_queue;
  std::shared_ptr<gui::Group> host = std::make_shared<gui::Group>("root");
  std::shared_ptr<gui::Window> window;
};

TEST_F(UpdateWindowTest, OpenedFromTheMenuWaitsForACheck) {
  ScopedFakeFramework fake(FakeUpdateScript::unpackaged());
  open();
  EXPECT_EQ(status(), "Click 'Check for Updates' to begin...");
  EXPECT_EQ(log(), "");
  EXPECT_EQ(window->find_as<gui::Combo>("##channel")->value, "beta");
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, false, false}));
  EXPECT_FALSE(bar().show());
  EXPECT_EQ(window->find(
                "System-wide install: installing an update will ask for administrator approval."),
            nullptr);

  test::LogCapture debug("DEBUG");
  press("Download Update");  // disabled, but a stray call must still do nothing
  EXPECT_EQ(log(), "No update information available\n");
  EXPECT_TRUE(fake->calls().empty());
}

TEST_F(UpdateWindowTest, PrefilledByTheStartUpCheck) {
  ScopedFakeFramework fake(FakeUpdateScript{});
  auto manager = platform::update_framework().create_manager("feed", {});
  open(manager, release("1.2.3"));
  EXPECT_EQ(status(), "Update available: v1.2.3");
  EXPECT_EQ(log(), "Background check completed for beta channel.\nUpdate available: v1.2.3\n");
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, true}));

  open(manager, std::nullopt);
  EXPECT_EQ(status(), "No updates available. You're up to date!");
  EXPECT_EQ(
      log(),
      "Background check completed for beta channel.\nNo updates available. You're up to date!\n");
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, false, false}));
}

TEST_F(UpdateWindowTest, ChecksUseTheChosenChannelAndReplaceTheFoundUpdate) {
  const test::ScopedPreferences feed{{update_url_key, "https://feed.example/releases"}};
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("2.0"));
  open();
  auto& combo = *window->find_as<gui::Combo>("##channel");
  combo.value = "stable";
  for (const auto& fn : combo.hooks.callback.fns()) fn(combo);
  press("Check for Updates");
  EXPECT_EQ(status(), "Update available: v2.0");
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(log(),
            "Initializing update manager for channel: stable...\n"
            "Checking for updates from https://feed.example/releases (stable channel)...\n"
            "Update available: v2.0\n");
  EXPECT_EQ(fake->calls().front(), "create https://feed.example/releases stable");
}

TEST_F(UpdateWindowTest, ACheckThatFindsNothingDisablesDownloadAndInstall) {
  ScopedFakeFramework fake(FakeUpdateScript{});
  auto manager = platform::update_framework().create_manager("feed", {});
  open(manager, release("1.0"));
  press("Check for Updates");
  EXPECT_EQ(status(), "No updates available");
  EXPECT_FALSE(state().update_info);
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, false, false}));
}

TEST_F(UpdateWindowTest, AFailedCheckKeepsTheButtonsAndLogsTheError) {
  ScopedFakeFramework fake(FakeUpdateScript::unpackaged());
  test::LogCapture errors("ERROR");
  open(nullptr, release("1.0"));
  press("Check for Updates");
  EXPECT_EQ(status(), "Error checking for updates");
  EXPECT_NE(log().find("Error checking for updates: not installed\n"), std::string::npos);
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"error Update check failed: not installed"});
}

TEST_F(UpdateWindowTest, ADownloadFillsTheBarAndEnablesInstall) {
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("3.1"));
  open();
  press("Check for Updates");
  press("Download Update");
  EXPECT_TRUE(state().downloading);
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(bar().show());
  EXPECT_EQ(bar().overlay, "0%");
  EXPECT_EQ(status(), "Downloading update...");
  press("Download Update");  // a second press while it runs
  finish_download();
  EXPECT_EQ(status(), "Update ready to install");
  EXPECT_FLOAT_EQ(bar().fraction, 1.0f);
  EXPECT_EQ(bar().overlay, "Complete");
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, true}));
  EXPECT_NE(
      log().find(
          "Download already in progress\nDownloading update...\nUpdate downloaded successfully!\n"),
      std::string::npos);
}

TEST_F(UpdateWindowTest, AFailedDownloadHidesTheBarAndDisablesInstall) {
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("3.1").failing_download("disk full"));
  test::LogCapture errors("ERROR");
  open();
  press("Check for Updates");
  press("Download Update");
  finish_download();
  EXPECT_EQ(status(), "Download failed");
  EXPECT_FALSE(bar().show());
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, false}));
  EXPECT_NE(log().find("Download failed: disk full\n"), std::string::npos);
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"error Update download failed: disk full"});
  EXPECT_TRUE(state().update_info);

  press("Download Update");  // a retry starts the bar again
  EXPECT_TRUE(bar().show());
  EXPECT_EQ(bar().overlay, "0%");
  EXPECT_FLOAT_EQ(bar().fraction, 0.0f);
  finish_download();
}

TEST_F(UpdateWindowTest, InstallWithoutDownloadCallsTheFrameworkAndReportsItsError) {
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("4.0").failing_apply("locked"));
  test::LogCapture errors("ERROR");
  open();
  press("Check for Updates");
  press("Install & Restart");
  EXPECT_EQ(fake->calls().back(), "apply 4.0");
  EXPECT_EQ(status(), "Update failed");
  EXPECT_NE(
      log().find("Applying update and restarting...\nWarning: Any unsaved data will be lost!\n"
                 "Failed to apply update: locked\n"),
      std::string::npos);
  EXPECT_EQ(errors.lines(), std::vector<std::string>{"error Update apply failed: locked"});
  EXPECT_EQ(buttons_enabled(), (std::vector<bool>{true, true, true}));
}

TEST_F(UpdateWindowTest, SystemWideInstallWarnsInTheWindowAndBeforeInstalling) {
  // An install root that cannot be written: here one that does not exist.
  const auto root = std::filesystem::temp_directory_path() / "trazzo_update_missing_root";
  ScopedFakeFramework fake(
      FakeUpdateScript{}.installed_at(root / "current" / "trazzo").offering("5.0"));
  ASSERT_FALSE(update_root_writable());
  open();
  EXPECT_NE(window->find(
                "System-wide install: installing an update will ask for administrator approval."),
            nullptr);
  press("Check for Updates");
  press("Install & Restart");
  EXPECT_NE(
      log().find(
          "Applying update and restarting...\nWarning: Any unsaved data will be lost!\n"
          "System-wide install: approve the Windows administrator (UAC) prompt to continue.\n"),
      std::string::npos);
  EXPECT_EQ(status(), "Restarting...");
  EXPECT_EQ(fake->calls().back(), "apply 5.0");
}

}  // namespace
}  // namespace trazzo::update
