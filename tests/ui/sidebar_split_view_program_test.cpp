// The split view as the program builds it: the stored view mode at start-up and the view's
// share of the workspace record.

#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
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

}  // namespace
}  // namespace trazzo::sidebar
