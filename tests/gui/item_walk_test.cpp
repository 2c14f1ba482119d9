// Walks over a subtree: the list an owner takes before deleting an item, releasing what the
// deleted items' hooks hold, the diagnostic dump, and the hand cursor over buttons.

#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/item_tree.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {
namespace {

class ItemWalk : public ::testing::Test {
 protected:
  ScopedUiQueue ui_thread;
  std::shared_ptr<Group> root = std::make_shared<Group>("root");
};

std::vector<std::string> labels(const std::vector<std::shared_ptr<Item>>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item->label());
  return out;
}

TEST_F(ItemWalk, TreeListsEachItemBeforeItsChildrenInChildOrder) {
  EXPECT_THAT(labels(item_tree(*root)), testing::ElementsAre("root"));
  auto a = root->add<Group>("a");
  a->add<Group>("a1");
  a->add<Group>("a2");
  root->add<Group>("b");
  EXPECT_THAT(labels(item_tree(*root)), testing::ElementsAre("root", "a", "a1", "a2", "b"));
}

TEST_F(ItemWalk, ReleasingADeletedSubtreeFreesWhatItsHooksHeld) {
  auto row = root->add<Group>("row");
  auto menu = row->add<Group>("menu");
  // The menu's hook points back at its row: a cycle that outlives the delete.
  menu->hooks.callback.add([held = row](Item&) {});
  row->drag_source = DragSource{"series", {}, true};
  row->accepted_drop_types = {"item_series"};
  std::weak_ptr<Item> weak_row = row;
  auto items = item_tree(*row);
  row->remove();
  row.reset();
  menu.reset();
  EXPECT_FALSE(weak_row.expired());
  release_items(items);
  for (const auto& item : items) {
    EXPECT_TRUE(item->hooks.callback.empty());
    EXPECT_FALSE(item->drag_source);
    EXPECT_TRUE(item->accepted_drop_types.empty());
  }
  release_items(items);  // a second release is harmless
  items.clear();
  EXPECT_TRUE(weak_row.expired());
}

TEST_F(ItemWalk, DumpShowsKindLabelAndHiddenItemsIndentedByDepth) {
  auto box = root->add<Group>("box");
  box->add<Button>("Ok")->set_show(false);
  EXPECT_EQ(dump_item_tree(*root),
            "trazzo::gui::Group \"root\"\n"
            "  trazzo::gui::Group \"box\"\n"
            "    trazzo::gui::Button \"Ok\" hidden\n");
}

TEST_F(ItemWalk, ButtonsMadeAfterTheSwitchShowTheHand) {
  auto before = root->add<Button>("before");
  enable_button_cursor_globally();
  enable_button_cursor_globally();  // warns, changes nothing
  auto after = root->add<Button>("after");
  EXPECT_EQ(after->hover_cursor, ImGuiMouseCursor_Hand);
  EXPECT_FALSE(before->hover_cursor);
  auto text = root->add<Text>("close");
  EXPECT_FALSE(text->hover_cursor);
  add_button_cursor(*text);
  EXPECT_EQ(text->hover_cursor, ImGuiMouseCursor_Hand);
}

}  // namespace
}  // namespace trazzo::gui
