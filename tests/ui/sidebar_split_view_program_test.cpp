// The split view as the program builds it: the stored view mode at start-up and the view's
// share of the workspace record.

#include <gtest/gtest.h>

#include "core/background_work.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/toasts.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/split_view.hpp"
#include "support/scoped_preferences.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::sidebar {
namespace {

class SplitViewProgramTest : public ui_test::MainWindowTest {
 protected:
  // The main window's series colours read this test's appearance: they end with the test.
  core::ScopedOverride<decltype(plotting::SeriesServices::series_colors)> colors_{
      core::app().services<plotting::SeriesServices>().series_colors};

  trazzo::test::ScopedPreferences preferences_{{"sidebar_view", "split"}};

  SplitViewProgramTest() {
    show_main_window();
    ui.frame(2);
  }
  void TearDown() override {
    uninstall_split_view();
    ui_test::MainWindowTest::TearDown();
  }
};

TEST_F(SplitViewProgramTest, TheProgramStartsInTheStoredViewAndTheWorkspaceRecordsIt) {
  ASSERT_TRUE(active_split_view());
  EXPECT_TRUE(ui.find("split_view_area")->state().visible);
  EXPECT_FALSE(ui.find("file_area")->state().visible);
  ASSERT_TRUE(group_model());
  EXPECT_EQ(group_model()->get_state()["view"], "split");
  group_model()->apply_state({{"view", "tree"}, {"split_ratio", 0.25}});
  ui.frame(2);
  EXPECT_EQ(current_view_mode(), view_tree);
  EXPECT_TRUE(ui.find("file_area")->state().visible);
  EXPECT_EQ(core::preferences().get("sidebar_view", ""), "split")
      << "a workspace does not change the preference";
}

// The Tree/Split button switches the view whatever the save of that choice does: with a
// settings lock file that cannot be opened (a folder of that name) the view switches, and the
// failed save is said once, in a toast that names the file.
TEST_F(SplitViewProgramTest, TheViewSwitchesWhenItsChoiceCannotBeSaved) {
  const std::filesystem::path settings = core::preferences().file();
  const std::filesystem::path lock_file = settings.string() + ".lock";
  std::filesystem::create_directories(lock_file);
  const core::AtExit unlocked([&] { std::filesystem::remove_all(lock_file); });
  ASSERT_TRUE(active_split_view());
  // Beyond the edge of the test window's narrow sidebar: pressed through its callback.
  const auto toggle = ui.find(std::string(gui::icon_split) + "##view_toggle");
  ASSERT_TRUE(toggle);
  for (const auto& press : toggle->hooks.callback.fns()) press(*toggle);
  ui.frame(2);
  EXPECT_EQ(current_view_mode(), view_tree);
  EXPECT_TRUE(ui.find("file_area")->state().visible);
  core::background_work().wait();
  const std::string told = "Could not save your settings to " + settings.string();
  const auto toasts = [&] {
    return std::ranges::count_if(gui::toasts().toasts(), [&](const auto& toast) {
      return toast->message.starts_with(told);
    });
  };
  ASSERT_TRUE(ui.frames_until([&] { return toasts() > 0; }, 10, "the toast of the failed save"));
  ui.frame(3);
  EXPECT_EQ(toasts(), 1);
}

}  // namespace
}  // namespace trazzo::sidebar
