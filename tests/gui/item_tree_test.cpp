// The item tree and themes without a window.

#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gui/cursors.hpp"
#include "gui/item.hpp"
#include "gui/theme.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::gui {
namespace {

class ItemTree : public ::testing::Test {
 protected:
  static std::vector<std::string> labels(const Item& item) {
    std::vector<std::string> out;
    for (const auto& child : item.children()) out.push_back(child->label());
    return out;
  }

  ScopedUiQueue ui_thread;
  std::shared_ptr<Group> root = std::make_shared<Group>("root");
};

TEST_F(ItemTree, AttachKeepsOrderAndAttachBeforePlacesTheChild) {
  auto a = root->add<Group>("a");
  auto c = root->add<Group>("c");
  auto b = std::make_shared<Group>("b");
  EXPECT_EQ(b->parent(), nullptr);
  root->attach_before(b, *c);
  EXPECT_THAT(labels(*root), testing::ElementsAre("a", "b", "c"));
  EXPECT_EQ(b->parent(), root.get());
}

TEST_F(ItemTree, MoveToReordersAmongSiblings) {
  auto a = root->add<Group>("a");
  root->add<Group>("b");
  root->add<Group>("c");
  a->move_to(2);
  EXPECT_THAT(labels(*root), testing::ElementsAre("b", "c", "a"));
  a->move_to(0);
  EXPECT_THAT(labels(*root), testing::ElementsAre("a", "b", "c"));
  a->move_to(99);
  EXPECT_THAT(labels(*root), testing::ElementsAre("b", "c", "a"));
}

TEST_F(ItemTree, ReparentMovesTheSubtree) {
  auto left = root->add<Group>("left");
  auto right = root->add<Group>("right");
  auto leaf = left->add<Group>("leaf");
  leaf->add<Group>("grandchild");
  leaf->reparent(*right);
  EXPECT_TRUE(left->children().empty());
  EXPECT_THAT(labels(*right), testing::ElementsAre("leaf"));
  EXPECT_EQ(leaf->parent(), right.get());
  EXPECT_NE(root->find("grandchild"), nullptr);
}

TEST_F(ItemTree, AttachingBelowItselfIsRefused) {
  auto parent = root->add<Group>("parent");
  auto child = parent->add<Group>("child");
  EXPECT_THROW(child->attach(parent), std::invalid_argument);
  EXPECT_THROW(parent->attach(parent), std::invalid_argument);
  EXPECT_THROW(root->attach_before(std::make_shared<Group>("x"), *child), std::invalid_argument);
  EXPECT_EQ(child->parent(), parent.get());
}

TEST_F(ItemTree, RemoveReleasesTheSubtree) {
  auto branch = root->add<Group>("branch");
  std::weak_ptr<Item> leaf = branch->add<Group>("leaf");
  std::weak_ptr<Item> weak_branch = branch;
  branch.reset();
  weak_branch.lock()->remove();
  EXPECT_TRUE(weak_branch.expired());
  EXPECT_TRUE(leaf.expired());
  EXPECT_TRUE(root->children().empty());
}

TEST_F(ItemTree, FindMatchesTheVisibleLabelOrTheWholeLabel) {
  auto plot = root->add<Group>("panel")->add<Group>("Voltage##bus1");
  EXPECT_EQ(plot->display_label(), "Voltage");
  EXPECT_EQ(root->find("Voltage"), plot);
  EXPECT_EQ(root->find("Voltage##bus1"), plot);
  EXPECT_EQ(root->find("Current"), nullptr);
}

TEST_F(ItemTree, UserDataIsTyped) {
  struct Row {
    int file_id;
  };
  auto item = root->add<Group>("row");
  item->user_data = Row{7};
  ASSERT_NE(item->data<Row>(), nullptr);
  EXPECT_EQ(item->data<Row>()->file_id, 7);
  EXPECT_EQ(item->data<int>(), nullptr);
}

#ifndef NDEBUG
TEST_F(ItemTree, TouchingAnItemOffTheUiThreadIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto item = root->add<Group>("item");
  EXPECT_DEATH(std::thread([&] { item->set_label("changed"); }).join(), "off the UI thread");
}
#endif

TEST(Theme, InnermostPlotOverrideWins) {
  ImGuiContext* context = ImGui::CreateContext();
  Theme outer, inner;
  outer.plot_color(1, {1, 0, 0, 1}).plot_color(2, {0, 1, 0, 1}).color(ImGuiCol_Text, {1, 1, 1, 1});
  inner.plot_color(1, {0, 0, 1, 1}).style(ImGuiStyleVar_FrameRounding, 3.0f);
  {
    ThemeScope a(&outer);
    {
      ThemeScope b(&inner);
      EXPECT_EQ(current_plot_color(1)->z, 1.0f);
      EXPECT_EQ(current_plot_color(2)->y, 1.0f);
      EXPECT_EQ(ImGui::GetStyle().FrameRounding, 3.0f);
    }
    EXPECT_EQ(current_plot_color(1)->x, 1.0f);
  }
  EXPECT_FALSE(current_plot_color(1).has_value());
  ImGui::DestroyContext(context);
}

TEST(CursorImages, DrawnForTheShapesGlfwLacks) {
  for (ImGuiMouseCursor cursor : {ImGuiMouseCursor_ResizeAll, ImGuiMouseCursor_ResizeNESW,
                                  ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_NotAllowed}) {
    Image image = cursor_image(cursor);
    ASSERT_EQ(image.width, 32) << cursor;
    const std::size_t centre = (16 * 32 + 16) * 4;
    EXPECT_EQ(image.rgba[centre + 3], 255) << "the hot spot lies on the shape of cursor " << cursor;
    EXPECT_EQ(image.rgba[3], 0) << "the corner stays clear for cursor " << cursor;
  }
  EXPECT_TRUE(cursor_image(ImGuiMouseCursor_Arrow).empty());

  // The two diagonals mirror each other.
  Image nwse = cursor_image(ImGuiMouseCursor_ResizeNWSE),
        nesw = cursor_image(ImGuiMouseCursor_ResizeNESW);
  EXPECT_EQ(nwse.rgba[(5 * 32 + 5) * 4 + 3], nesw.rgba[(5 * 32 + 26) * 4 + 3]);
}

}  // namespace
}  // namespace trazzo::gui
