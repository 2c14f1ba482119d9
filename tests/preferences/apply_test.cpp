#include "preferences/apply.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/desktop_secret_store.hpp"
#include "support/temp_home.hpp"

namespace trazzo::preferences {
namespace {

using ::testing::ElementsAre;

const std::vector<std::string> themes = {"dark", "light", "paper"};

class ApplyTest : public ::testing::Test {
 protected:
  // Steps as the program's parts register them, recording what ran.
  ApplyTest() {
    appliers_.add("Refreshing the line labels",
                  [this](const core::AppliedPreferences&) { calls_.push_back("line labels"); });
    appliers_.add("Refreshing the plots", [this](const core::AppliedPreferences& applied) {
      const bool downsampling =
          applied.changed("downsample_multiplier") || applied.changed("interaction_points");
      calls_.push_back(downsampling ? "plots and downsampling" : "plots");
    });
    appliers_.add("Switching the sidebar view", [this](const core::AppliedPreferences& applied) {
      calls_.push_back("sidebar " + applied.store.get("sidebar_view", "tree").get<std::string>());
    });
    appliers_.add("Refreshing the performance readout",
                  [this](const core::AppliedPreferences&) { calls_.push_back("readout"); });
  }

  Json saved_file() const { return Json::parse(test::read_file(file_)); }

  test::TempFolder folder_;
  std::filesystem::path file_ = folder_.path() / ".trazzo" / "preferences.json";
  std::shared_ptr<core::SecretStore> secrets_ = test::desktop_secret_store();
  core::Preferences store_{file_, secrets_};
  core::PreferenceAppliers appliers_;
  std::vector<std::string> calls_;
};

TEST_F(ApplyTest, UnchangedFreshProfileWritesEveryDefaultAndRefreshesEverything) {
  const WorkingCopy copy(store_.as_dict());
  const auto result = apply_preferences(copy, store_, appliers_, themes);
  ASSERT_TRUE(result.applied) << result.message;
  Json expected = core::builtin_defaults();
  expected.erase("proxy_pass");
  EXPECT_EQ(saved_file(), expected);
  EXPECT_THAT(calls_, ElementsAre("line labels", "plots", "sidebar tree", "readout"));
}

TEST_F(ApplyTest, EditsReachStoreFileAndSecretStoreButThePasswordNeverTheFile) {
  test::write_file(file_, R"({"my_own_key": {"nested": [1, 2]}, "theme": "light"})");
  core::Preferences store(file_, secrets_);
  WorkingCopy copy(store.as_dict());
  copy.set("sidebar_view", "split");
  copy.set("interaction_points", 1235);
  copy.set("proxy_pass", "s3cret pw");
  store.set("line_decimal_places", 9);  // changed elsewhere while the dialog was open

  ASSERT_TRUE(apply_preferences(copy, store, appliers_, themes).applied);
  EXPECT_THAT(calls_,
              ElementsAre("line labels", "plots and downsampling", "sidebar split", "readout"));
  EXPECT_EQ(store.get("sidebar_view"), "split");
  EXPECT_EQ(store.get("line_decimal_places"), 3);  // back to the value taken at open
  const Json file = saved_file();
  EXPECT_EQ(file["my_own_key"], Json::parse(R"({"nested": [1, 2]})"));
  EXPECT_EQ(file["theme"], "light");
  EXPECT_EQ(file["interaction_points"], 1235);
  EXPECT_FALSE(file.contains("proxy_pass"));
  EXPECT_EQ(test::read_file(file_).find("s3cret"), std::string::npos);
  EXPECT_EQ(secrets_->load("proxy_pass"), "s3cret pw");
}

TEST_F(ApplyTest, AWrongEditChangesNothingAndSaysWhere) {
  WorkingCopy copy(store_.as_dict());
  copy.set("theme", "light");
  copy.set("proxy_url", "proxy:70000");
  const auto result = apply_preferences(copy, store_, appliers_, themes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.section, "Network");
  EXPECT_EQ(result.message, "Proxy URL: the port must be a number from 1 to 65535.");
  EXPECT_EQ(store_.get("theme"), "dark");
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_TRUE(calls_.empty());
}

// A refused Apply leaves the store, and the secret store, as they were: what a Cancel after it
// keeps is what was there before, and no later save writes what was refused.
TEST_F(ApplyTest, AFailedSaveStopsBeforeTheRefreshesAndTakesEveryEditBack) {
  test::write_file(folder_.path() / "blocker", "a file where the folder should be");
  core::Preferences store(folder_.path() / "blocker" / "preferences.json", secrets_);
  store.set("proxy_url", "proxy.example:3128");
  const Json before = store.as_dict();
  WorkingCopy copy(store.as_dict());
  copy.set("raster_at_rest", false);
  copy.set("my_own_key", 7);                                  // one the store did not hold
  copy.set("proxy_url", "http://bob:pw@proxy.example:3128");  // credentials the save moves out
  const auto result = apply_preferences(copy, store, appliers_, themes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.message.rfind("Could not save the preferences: ", 0), 0u) << result.message;
  EXPECT_TRUE(result.section.empty());
  EXPECT_EQ(store.as_dict(), before);
  EXPECT_FALSE(secrets_->load("proxy_pass").has_value());
  EXPECT_TRUE(calls_.empty());
}

#ifndef _WIN32
// While another program holds the settings lock (here a second open description of the lock
// file), Apply does not wait for it: it fails at once and says why, as any failed save does.
// Once the lock is free, a save for something else (the sidebar's view switch) writes none of
// the refused edits, and the next start reads the settings as they were.
TEST_F(ApplyTest, ASettingsLockHeldElsewhereFailsTheSaveAtOnceAndALaterSaveWritesNoneOfIt) {
  store_.save();
  std::filesystem::create_directories(file_.parent_path());
  const std::filesystem::path lock_file = file_.string() + ".lock";
  const int holder = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  WorkingCopy copy(store_.as_dict());
  copy.set("raster_at_rest", false);
  copy.set("proxy_pass", "refused pw");
  const auto result = apply_preferences(copy, store_, appliers_, themes);
  ::close(holder);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.message,
            "Could not save the preferences: another running program keeps holding " +
                lock_file.string() + ": " + std::make_error_code(std::errc::timed_out).message());
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(store_.get("raster_at_rest"), true);
  EXPECT_FALSE(secrets_->load("proxy_pass").has_value());

  store_.set("sidebar_view", "split");
  store_.save();
  EXPECT_EQ(saved_file()["raster_at_rest"], true);
  EXPECT_EQ(saved_file()["sidebar_view"], "split");
  EXPECT_FALSE(secrets_->load("proxy_pass").has_value());
  const core::Preferences next_start(file_, secrets_);
  EXPECT_EQ(next_start.get("raster_at_rest"), true);
  EXPECT_EQ(next_start.get("proxy_pass"), "");

  EXPECT_TRUE(apply_preferences(copy, store_, appliers_, themes).applied) << "once it is free";
  EXPECT_EQ(saved_file()["raster_at_rest"], false);
  EXPECT_EQ(secrets_->load("proxy_pass"), "refused pw");
}
#endif

TEST_F(ApplyTest, AFailingStepEndsApplyThereAndAStepRegisteredAgainKeepsItsPlace) {
  appliers_.add("Refreshing the plots",
                [](const core::AppliedPreferences&) { throw std::runtime_error("grid gone"); });
  const auto result = apply_preferences(WorkingCopy(store_.as_dict()), store_, appliers_, themes);
  EXPECT_FALSE(result.applied);
  EXPECT_EQ(result.message, "Refreshing the plots failed: grid gone");
  EXPECT_THAT(calls_, ElementsAre("line labels"));
  EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(ApplyTest, WithoutStepsApplyOnlySaves) {
  EXPECT_TRUE(
      apply_preferences(WorkingCopy(store_.as_dict()), store_, core::PreferenceAppliers{}, themes)
          .applied);
  EXPECT_TRUE(std::filesystem::exists(file_));
}

TEST_F(ApplyTest, CancelRestoresTheStoredThemeOnlyAfterAnotherWasPreviewed) {
  WorkingCopy copy(store_.as_dict());
  EXPECT_EQ(theme_to_restore(copy, store_), std::nullopt);
  copy.set("theme", "paper");
  EXPECT_EQ(theme_to_restore(copy, store_), "dark");
  copy.set("theme", "dark");
  EXPECT_EQ(theme_to_restore(copy, store_), std::nullopt);
  EXPECT_EQ(theme_to_restore(WorkingCopy(Json::object()), store_), std::nullopt);
}

}  // namespace
}  // namespace trazzo::preferences
