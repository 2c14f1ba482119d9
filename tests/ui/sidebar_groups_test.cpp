// The virtual list and the file groups in the real window: a long file draws only the rows in
// view while the scroll range stays that of the whole list, grouped headers carry their stripe,
// and dragging a header reorders the files and files them in the target's group.

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "gui/appearance.hpp"
#include "gui/virtual_list.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/groups.hpp"
#include "ui/sidebar_fixture.hpp"

namespace trazzo::sidebar {
namespace {

files::FileModelPtr model_with_columns(std::size_t count) {
  std::vector<data::Field> fields;
  fields.push_back({"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})});
  for (std::size_t i = 0; i < count; ++i)
    fields.push_back(
        {"ch" + std::to_string(i), std::make_shared<data::Column>(std::vector<float>{1.0f, 2.0f})});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class SidebarGroupsUiTest : public SidebarUiFixture {
 protected:
  ImGuiWindow* area_window() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
      if ((window->Flags & ImGuiWindowFlags_ChildWindow) &&
          window->Pos.y == file_area->state().rect.min.y &&
          window->Size.y == file_area->state().rect.height())
        return window;
    return nullptr;
  }
  void scroll_to(float y) {
    ImGuiWindow* window = area_window();
    ASSERT_NE(window, nullptr);
    ImGui::SetScrollY(window, y);
    ui.frame(4);
  }
  struct Counts {
    int drawn = 0, visible = 0, first_visible = -1, last_visible = -1;
  };
  static Counts count_rows(const FileWidget& file) {
    Counts c;
    const auto rows = file.series_rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (drawn(*rows[i])) ++c.drawn;
      if (rows[i]->state().visible) {
        ++c.visible;
        if (c.first_visible < 0) c.first_visible = static_cast<int>(i);
        c.last_visible = static_cast<int>(i);
      }
    }
    return c;
  }

  gui::Appearance appearance{gui::themes_folder()};
  core::ScopedOverride<GroupServices> groups_{core::app().services<GroupServices>(),
                                              GroupServices{.appearance = &appearance}};
};

TEST_F(SidebarGroupsUiTest, ScrollingTenThousandRowsDrawsOnlyTheRowsNearTheWindow) {
  auto big = sidebar::open_file_row("big.csv", model_with_columns(10000));
  big->set_open(true);
  ui.frame(6);
  const float window_h = file_area->state().rect.height();
  const float pitch =
      big->series_rows()[1]->state().rect.min.y - big->series_rows()[0]->state().rect.min.y;
  ASSERT_GT(pitch, 0);
  Counts top = count_rows(*big);
  EXPECT_EQ(top.first_visible, 0);
  EXPECT_TRUE(drawn(*big->series_rows()[0]->tooltip()));
  // Rows never drawn in view have no behaviour or tooltip items: a file of a million columns
  // costs only its bare rows.
  std::size_t with_tooltip = 0;
  for (const auto& row : big->series_rows()) with_tooltip += row->tooltip() != nullptr;
  EXPECT_FALSE(big->series_rows()[9000]->tooltip());
  EXPECT_LE(with_tooltip, static_cast<std::size_t>(top.drawn));
  EXPECT_LT(top.drawn, static_cast<int>(3 * window_h / pitch) + 4)
      << "one window and one window below";
  EXPECT_GT(top.drawn, static_cast<int>(window_h / pitch));

  // The scroll range is that of the whole list, as if every row were drawn.
  ImGuiWindow* window = area_window();
  ASSERT_NE(window, nullptr);
  const float full = big->state().rect.height() + 10000 * pitch;
  EXPECT_NEAR(window->ScrollMax.y + window_h, full, 2 * pitch);

  scroll_to(5000 * pitch);
  // The learned pitches and spacer spacing put every drawn row where the model has it.
  gui::VirtualList& list = *gui::registered_lists().back();
  EXPECT_NEAR(list.pitch.at(typeid(SeriesWidget)), pitch, 0.01);
  ui.frame(2);
  for (const auto& row : big->series_rows()) {
    if (row->state().visible) {
      EXPECT_NEAR(row->state().layout_pos.y - file_area->state().rect.min.y,
                  list.layout.at(row->uid()) - list.scroll, 1.0);
    }
  }
  Counts middle = count_rows(*big);
  EXPECT_NEAR(middle.first_visible, 5000, 3);
  EXPECT_LT(middle.drawn, static_cast<int>(3 * window_h / pitch) + 4);
  EXPECT_FALSE(drawn(*big->series_rows()[0]));
  EXPECT_TRUE(drawn(*big)) << "the header is drawn for its rows in view";
  // Row tooltips are drawn exactly while their rows are.
  EXPECT_FALSE(drawn(*big->series_rows()[0]->tooltip()));
  const auto& in_view = big->series_rows()[static_cast<std::size_t>(middle.first_visible)];
  EXPECT_TRUE(drawn(*in_view->tooltip()));

  scroll_to(window->ScrollMax.y);
  Counts bottom = count_rows(*big);
  EXPECT_EQ(bottom.last_visible, 9999);
  EXPECT_LT(bottom.drawn, static_cast<int>(3 * window_h / pitch) + 4);

  // Closing the file hides its rows at once; the list shrinks to the header.
  big->set_open(false);
  ui.frame(4);
  EXPECT_EQ(count_rows(*big).drawn, 0);
  EXPECT_TRUE(big->state().visible);
}

TEST_F(SidebarGroupsUiTest, AnItemTheListCannotModelDrawsEveryRowUntilItIsHidden) {
  auto big = sidebar::open_file_row("big.csv", model_with_columns(2000));
  big->set_open(true);
  ui.frame(4);
  ASSERT_LT(count_rows(*big).drawn, 200);
  auto stranger = file_area->add<gui::Text>("not a row");
  ui.frame(3);
  EXPECT_EQ(count_rows(*big).drawn, 2000);
  stranger->set_show(false);
  ui.frame(3);
  EXPECT_LT(count_rows(*big).drawn, 200);
}

TEST_F(SidebarGroupsUiTest, HiddenFilesLeaveNoGapAndCollapsedFilesCostOneLine) {
  std::vector<std::shared_ptr<FileWidget>> files;
  for (int i = 0; i < 300; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    files.push_back(sidebar::open_file_row(name, model_with_columns(3)));
  }
  ui.frame(6);
  int drawn_headers = 0;
  for (const auto& f : files) drawn_headers += drawn(*f) ? 1 : 0;
  EXPECT_LT(drawn_headers, 150);
  EXPECT_TRUE(files[0]->state().visible);

  for (int i = 0; i < 300; i += 2) files[static_cast<std::size_t>(i)]->set_show(false);
  ui.frame(4);
  EXPECT_FALSE(files[0]->state().visible);
  EXPECT_TRUE(files[1]->state().visible);
  EXPECT_TRUE(files[3]->state().visible);
  EXPECT_NEAR(files[3]->state().rect.min.y - files[1]->state().rect.min.y,
              files[1]->state().rect.height() + ImGui::GetStyle().ItemSpacing.y, 1.0);

  // Scrolled into the middle, the top spacer stands in for the headers above exactly.
  ImGuiWindow* window = area_window();
  ASSERT_NE(window, nullptr);
  scroll_to(window->ScrollMax.y / 2);
  ui.frame(2);
  gui::VirtualList& list = *gui::registered_lists().back();
  ASSERT_TRUE(list.top && drawn(*list.top));
  int checked = 0;
  for (const auto& f : files) {
    if (!f->state().visible) continue;
    EXPECT_NEAR(f->state().rect.min.y - file_area->state().rect.min.y,
                list.layout.at(f->uid()) - list.scroll, 1.0);
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST_F(SidebarGroupsUiTest, GroupedHeadersCarryAStripeInTheirGroupsColour) {
  auto a = sidebar::open_file_row("a.csv", model_with_columns(2));
  auto b = sidebar::open_file_row("b.csv", model_with_columns(2));
  auto c = sidebar::open_file_row("c.csv", model_with_columns(2));
  ui.frame(2);
  group_model()->move_to_group({c}, std::string("Alpha"));
  ui.frame(4);
  EXPECT_EQ(group_model()->files().front(), c) << "grouped files come first";
  auto stripe = stripe_of(*c);
  ASSERT_TRUE(stripe);
  EXPECT_EQ(stripe_of(*a), nullptr);
  EXPECT_TRUE(stripe->state().visible);
  EXPECT_EQ(stripe->state().rect.min.x, c->state().rect.min.x);
  EXPECT_EQ(stripe->state().rect.min.y, c->state().rect.min.y);
  EXPECT_EQ(stripe->state().rect.height(), c->state().rect.height());
  EXPECT_EQ(stripe->state().rect.width(), stripe_width);

  const gui::Image shot = ui.screenshot();
  const auto px = [&](float x, float y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) +
                            static_cast<std::size_t>(x)) *
                           4;
    return gui::Rgba{shot.rgba[at], shot.rgba[at + 1], shot.rgba[at + 2], 255};
  };
  const gui::Rgba colour = *group_color(std::string("Alpha"));
  const gui::Rgba seen = px(stripe->state().rect.min.x, stripe->state().rect.center().y);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(seen[static_cast<std::size_t>(k)], colour[static_cast<std::size_t>(k)], 2);

  // Closing the grouped file leaves a stripe without its header until the next restripe: it is
  // not drawn, and the list goes on modelling the area.
  c->close();
  ui.frame(3);
  EXPECT_FALSE(stripe->state().visible);
  EXPECT_TRUE(gui::registered_lists().back()->active);
}

TEST_F(SidebarGroupsUiTest, DraggingAHeaderReordersFilesAndJoinsTheTargetsGroup) {
  auto a = sidebar::open_file_row("a.csv", model_with_columns(2));
  auto b = sidebar::open_file_row("b.csv", model_with_columns(2));
  auto c = sidebar::open_file_row("c.csv", model_with_columns(2));
  ui.frame(3);
  ui.drag(c->state().rect.center(), {a->state().rect.center().x, a->state().rect.min.y + 2});
  ui.frame(3);
  std::vector<std::string> order;
  for (const auto& f : group_model()->files()) order.push_back(f->label());
  EXPECT_EQ(order, (std::vector<std::string>{"c.csv", "a.csv", "b.csv"}));
  EXPECT_EQ(c->folder, "");

  group_model()->move_to_group({b}, std::string("Beta"));
  ui.frame(3);
  ui.drag(a->state().rect.center(), {b->state().rect.center().x, b->state().rect.max.y - 2});
  ui.frame(3);
  EXPECT_EQ(a->folder, "Beta");
  order.clear();
  for (const auto& f : group_model()->files()) order.push_back(f->label());
  EXPECT_EQ(order, (std::vector<std::string>{"b.csv", "a.csv", "c.csv"}));
  EXPECT_TRUE(stripe_of(*a));
}

}  // namespace
}  // namespace trazzo::sidebar
