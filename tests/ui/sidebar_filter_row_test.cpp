// The group filter in the program's main window: typing group tokens in the search bar hides
// the files of other groups and shows the filter row, whose close button clears the filter.

#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "app/main_window.hpp"
#include "gui/icon_glyphs.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/selection.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::sidebar {
namespace {

files::FileModelPtr small_model() {
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::vector<data::Field>{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})},
      {"V", std::make_shared<data::Column>(std::vector<float>{1.0f, 2.0f})}});
  return model;
}

class GroupFilterRowTest : public ui_test::MainWindowTest {
 protected:
  GroupFilterRowTest() { show_main_window(); }
};

TEST_F(GroupFilterRowTest, TypedGroupTokensFilterTheTreeAndTheCloseButtonClearsThem) {
  auto area = sidebar::selection().file_area();
  auto alpha = sidebar::open_file_row("alpha.csv", small_model());
  auto other = sidebar::open_file_row("other.csv", small_model());
  group_model()->move_to_group({alpha}, std::string("Alpha"));
  ui.frame(3);
  ASSERT_TRUE(filter_row());
  EXPECT_FALSE(filter_row()->show());

  auto search = ui.find_as<gui::InputText>("##file_search");
  ASSERT_TRUE(search);
  ui.click(*search);
  ui.type_text("group:alpha v");
  ASSERT_TRUE(ui.frames_until([&] { return !other->show(); }))
      << "the search runs once the typing pauses";
  ui.frame(3);
  EXPECT_TRUE(filter_row()->show());
  EXPECT_EQ(filter_label()->label(), "Showing Alpha");
  EXPECT_TRUE(alpha->show());
  EXPECT_FALSE(other->show());
  EXPECT_TRUE(filter_row()->state().visible);

  auto clear = filter_row()->find(std::string(gui::icon_close) + "##clear_group_filter");
  ASSERT_TRUE(clear);
  ui.click(*clear);
  ui.frame(3);
  EXPECT_EQ(search->value, "v");
  EXPECT_FALSE(filter_row()->show());
  EXPECT_TRUE(other->show());
}

TEST_F(GroupFilterRowTest, NewGroupDialogFilesTheMenusFilesAndClearsTheSelection) {
  auto area = sidebar::selection().file_area();
  auto first = sidebar::open_file_row("first.csv", small_model());
  auto second = sidebar::open_file_row("second.csv", small_model());
  ui.frame(2);
  selection().set_files({first, second});
  auto menu = group_menu_children({first, second});
  ASSERT_EQ(menu.back().label, "New Group...");
  menu.back().callback();
  ui.frame(3);
  EXPECT_FALSE(selection().selected().empty())
      << "the selection stays until the dialog is confirmed";
  ui.type_text("  Feeders ");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(3);
  EXPECT_EQ(group_model()->groups, std::vector<std::string>{"Feeders"});
  EXPECT_EQ(first->folder, "Feeders");
  EXPECT_EQ(second->folder, "Feeders");
  EXPECT_TRUE(selection().selected().empty());
  EXPECT_TRUE(stripe_of(*first));
}

}  // namespace
}  // namespace trazzo::sidebar
