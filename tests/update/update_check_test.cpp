#include "update/update_check.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "core/preferences.hpp"

#include "core/config_file.hpp"
#include "fake_update_framework.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"

namespace trazzo::update {
namespace {

using test::FakeUpdateScript;
using test::ScopedFakeFramework;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(InstallRoot, ADevelopmentRunHasNoRootAndCountsAsWritable) {
  ScopedFakeFramework fake(FakeUpdateScript::unpackaged());
  EXPECT_FALSE(update_install_root());
  EXPECT_TRUE(update_root_writable());
}

TEST(InstallRoot, IsTheParentOfTheExecutablesFolderAndTheWriteTestLeavesNothing) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.path() / "current");
  ScopedFakeFramework fake(FakeUpdateScript{}.installed_at(folder.path() / "current" / "trazzo"));
  EXPECT_EQ(update_install_root(), folder.path());
  EXPECT_TRUE(update_root_writable());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

class BackgroundCheckTest : public ::testing::Test {
 protected:
  UpdateUi ui() {
    UpdateUi result;
    result.host = host;
    return result;
  }
  // Waits for the check to end, then builds what it handed over; `line` was logged.
  void wait_for(const test::LogCapture& log, const std::string& line) {
    core::background_work().wait();
    ASSERT_TRUE(contains(log.lines(), line)) << line;
    ui_queue.queue().run_pending();
  }
  std::size_t windows() const { return host->children().size(); }

  gui::ScopedUiQueue ui_queue;
  std::shared_ptr<gui::Group> host = std::make_shared<gui::Group>("root");
  test::LogCapture debug{"DEBUG"};
  test::LogCapture errors{"ERROR"};
};

TEST_F(BackgroundCheckTest, ADevelopmentRunOpensNothingUnlessInTestMode) {
  ScopedFakeFramework fake(FakeUpdateScript::unpackaged());
  check_for_updates_background(ui());
  wait_for(debug, "info Not running in packaged mode: not installed");
  EXPECT_EQ(windows(), 0u);

  check_for_updates_background(ui(), true);
  wait_for(debug, "info Test mode: Opening update window anyway");
  EXPECT_EQ(windows(), 1u);
}

TEST_F(BackgroundCheckTest, AFoundReleaseOpensThePrefilledWindow) {
  const test::ScopedPreferences feed{{update_url_key, "https://feed.example"}};
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("9.1"));
  check_for_updates_background(ui());
  wait_for(debug, "info Update available: 9.1");
  ASSERT_EQ(windows(), 1u);
  EXPECT_NE(host->find("Update available: v9.1"), nullptr);
  EXPECT_TRUE(
      contains(debug.lines(), "info Checking for updates at: https://feed.example (beta channel)"));
  EXPECT_TRUE(contains(debug.lines(), "info Update check result: release 9.1"));
  EXPECT_EQ(fake->calls(), (std::vector<std::string>{"create https://feed.example beta", "check"}));
}

TEST_F(BackgroundCheckTest, NoReleaseOpensTheWindowOnlyInTestMode) {
  ScopedFakeFramework fake(FakeUpdateScript{});
  check_for_updates_background(ui());
  wait_for(debug, "info No updates available");
  EXPECT_EQ(windows(), 0u);
  check_for_updates_background(ui(), true);
  wait_for(debug, "info Test mode: Opening update window with no updates");
  ASSERT_EQ(windows(), 1u);
  EXPECT_NE(host->find("No updates available. You're up to date!"), nullptr);
}

TEST_F(BackgroundCheckTest, SilentModeDownloadsAndStagesWithoutAWindow) {
  test::TempFolder folder;
  std::filesystem::create_directories(folder.path() / "current");
  const test::ScopedPreferences feed{{update_url_key, "https://feed.example"}};
  ScopedFakeFramework fake(
      FakeUpdateScript{}.installed_at(folder.path() / "current" / "trazzo").offering("7.0"));
  check_for_updates_background(ui(), true, true);
  wait_for(debug, "info Background auto-update: v7.0 staged, will be applied on next launch.");
  EXPECT_EQ(windows(), 0u);
  EXPECT_EQ(fake->calls(), (std::vector<std::string>{"create https://feed.example beta", "check",
                                                     "download 7.0", "stage 7.0 silent"}));
}

TEST_F(BackgroundCheckTest, AFailedSilentUpdateIsLoggedAsAnError) {
  ScopedFakeFramework fake(FakeUpdateScript{}.offering("7.0").failing_stage("busy"));
  check_for_updates_background(ui(), false, true);
  wait_for(errors, "error Background auto-update failed: busy");
  EXPECT_EQ(windows(), 0u);
}

class AutoUpdateSwitchTest : public ::testing::Test {
 protected:
  test::TempHome home;  // config.json lives under the test's own home folder
};

TEST_F(AutoUpdateSwitchTest, SwitchingOffStoresTheKeyAndStartsNothing) {
  std::filesystem::remove(core::config_path());
  int checks = 0;
  auto_update_callback(false, [&] { ++checks; });
  EXPECT_EQ(core::read_config(), nlohmann::ordered_json({{"auto_update", false}}));
  EXPECT_EQ(checks, 0);
}

TEST_F(AutoUpdateSwitchTest, SwitchingOnKeepsOtherKeysAndStartsOneCheck) {
  core::write_config_value("last_news", "hello");
  test::LogCapture debug("DEBUG");
  int checks = 0;
  auto_update_callback(true, [&] { ++checks; });
  const auto config = core::read_config();
  EXPECT_EQ(config["last_news"], "hello");
  EXPECT_EQ(config["auto_update"], true);
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(contains(debug.lines(), "info Auto-Update set to: True"));
}

TEST_F(AutoUpdateSwitchTest, ABrokenFileIsLeftAloneAndTheErrorLogged) {
  std::filesystem::create_directories(core::config_path().parent_path());
  test::write_file(core::config_path(), "{broken");
  test::LogCapture errors("ERROR");
  int checks = 0;
  auto_update_callback(true, [&] { ++checks; });
  EXPECT_EQ(test::read_file(core::config_path()), "{broken");
  EXPECT_EQ(checks, 0);
  ASSERT_EQ(errors.lines().size(), 1u);
  EXPECT_EQ(errors.lines()[0].rfind("error Failed to save auto-update preference: ", 0), 0u);
}

}  // namespace
}  // namespace trazzo::update
