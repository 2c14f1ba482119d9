// Plot tabs seen from the whole plotting area: the active-tab lookup, the floating result
// tables across books and tabs, book colours after a theme switch, and the line-label helpers.

#include <algorithm>

#include <gtest/gtest.h>

#include "commands/bus.hpp"
#include "core/scope_guard.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_books_overlays.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_menu_annotations.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/structure_binding.hpp"
#include "support/log_capture.hpp"

namespace trazzo::plotting {
namespace {

bool logged(const test::LogCapture& log, const std::string& line) {
  const auto lines = log.lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct PlotAreaFixture : ::testing::Test {
  core::ScopedOverride<PlotBookServices> services_{
      core::app().services<PlotBookServices>(),
      PlotBookServices{.book_colors = [this] { return colors; },
                       .text_color = [] { return ImVec4(1, 1, 1, 1); }}};

  std::shared_ptr<gui::TabBar> plot_bar(const gui::Item& book) const { return find_tab_bar(book); }
  std::shared_ptr<PlotTab> widget(const gui::Item& book, std::size_t tab) const {
    return subplot_of(*plot_tabs_in_bar(*plot_bar(book))[tab]);
  }
  // A results table on cell `index` of plot tab `tab` of `book`.
  std::shared_ptr<gui::Window> table(const gui::Item& book, std::size_t tab, std::size_t index) {
    auto w = widget(book, tab);
    auto& cell = *w->plot_list()[index];
    analysis_host(cell).create_stats_overlay();
    return analysis_host(cell).stats_overlay();
  }

  std::vector<ImVec4> colors{{1, 0, 0, 1}, {0, 1, 0, 1}};
  std::shared_ptr<gui::Group> root = std::make_shared<gui::Group>("viewport");
  std::shared_ptr<gui::TabBar> books = root->add<gui::TabBar>("books");
};

TEST_F(PlotAreaFixture, ActiveSubplotLookupExplainsWhyItFindsNone) {
  test::LogCapture log("DEBUG");
  EXPECT_FALSE(get_active_subplot(nullptr));
  EXPECT_TRUE(logged(log, "warning get_active_subplot: No plot_book_tab_bar found"));
  EXPECT_FALSE(get_active_subplot(books.get()));  // nothing selected before a frame
  EXPECT_TRUE(logged(log, "warning get_active_subplot: No active subplot found"));
}

TEST_F(PlotAreaFixture, TabBarLookupSkipsKindsDerivedFromTabBar) {
  struct SpecialBar : gui::TabBar {
    using gui::TabBar::TabBar;
  };
  auto box = std::make_shared<gui::Group>("box");
  auto special = box->add<SpecialBar>("special");
  auto plain = special->add<gui::TabBar>("plain");
  EXPECT_EQ(find_tab_bar(*box), plain);
}

TEST_F(PlotAreaFixture, NewTabsHideTheTablesOfTheOthersAndShowingATabShowsOnlyItsGridsCells) {
  auto book = add_plot_book(*books);
  auto first = table(*book, 0, 0);
  auto beyond_grid = table(*book, 0, 4);
  book->data<BookTabData>()->on_add_plot();
  EXPECT_FALSE(first->show());
  EXPECT_FALSE(beyond_grid->show());

  show_all_overlays_in_tab(*plot_tabs_in_bar(*plot_bar(*book))[0]);
  EXPECT_TRUE(first->show());
  EXPECT_FALSE(beyond_grid->show());  // cell 4 is not in the 1 x 1 grid
  widget(*book, 0)->change_subplot_count(5, 1);
  show_all_overlays_in_tab(*plot_tabs_in_bar(*plot_bar(*book))[0]);
  EXPECT_TRUE(beyond_grid->show());
}

TEST_F(PlotAreaFixture, OnlyTheFirstBooksFirstTabShowsWhenNothingIsSelected) {
  auto b1 = add_plot_book(*books);
  auto t1 = table(*b1, 0, 0);
  auto b2 = add_plot_book(*books);
  auto t2 = table(*b2, 0, 0);
  add_plot_book(*books)->remove();  // picked last and closed before a frame: nothing is selected
  apply_overlay_visibility(*books);
  EXPECT_TRUE(t1->show());
  EXPECT_FALSE(t2->show());
}

// Before the bars have drawn, a book and plot tab picked from code are the ones about to show.
TEST_F(PlotAreaFixture, TabsPickedFromCodeShowTheirTablesBeforeTheBarsHaveDrawn) {
  auto b1 = add_plot_book(*books);
  b1->data<BookTabData>()->on_add_plot();  // picks its second tab
  auto first_tab = table(*b1, 0, 0), second_tab = table(*b1, 1, 0);
  auto b2 = add_plot_book(*books);
  auto other_book = table(*b2, 0, 0);
  apply_overlay_visibility(*books);
  EXPECT_EQ(std::vector({first_tab->show(), second_tab->show(), other_book->show()}),
            std::vector({false, false, true}));
  books->select(*b1);
  apply_overlay_visibility(*books);
  EXPECT_EQ(std::vector({first_tab->show(), second_tab->show(), other_book->show()}),
            std::vector({false, true, false}));
}

TEST_F(PlotAreaFixture, ClosingATabOrBookDeletesItsTables) {
  auto b1 = add_plot_book(*books);
  b1->data<BookTabData>()->on_add_plot();
  auto in_tab = table(*b1, 1, 0);
  close_tab(*plot_tabs_in_bar(*plot_bar(*b1))[1]);
  EXPECT_EQ(in_tab->parent(), nullptr);
  auto in_book = table(*b1, 0, 2);
  close_tab(*b1);
  EXPECT_EQ(in_book->parent(), nullptr);
  for (const auto& child : root->children())
    EXPECT_FALSE(std::dynamic_pointer_cast<gui::Window>(child));
}

TEST_F(PlotAreaFixture, ClosingATabReleasesItsWidgetAndHistory) {
  auto book = add_plot_book(*books);
  std::weak_ptr<PlotTab> weak = widget(*book, 0);
  auto cell = weak.lock()->plot_list()[0];
  const document::Id uid = weak.lock()->record_uid();
  commands::bus().dispatch(tab_command<AddAnalysisModuleCommand>(uid, cell->record_uid()));
  ASSERT_EQ(commands::bus().undo_label(uid), "Add Analysis Module");
  std::weak_ptr<PlotCell> weak_cell = cell;
  cell.reset();
  close_tab(*plot_tabs_in_bar(*plot_bar(*book))[0]);
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(weak_cell.expired());
  EXPECT_EQ(commands::bus().undo_label(uid), std::nullopt);
}

TEST_F(PlotAreaFixture, ThemeSwitchRecoloursBooksAndTheirTabs) {
  auto b1 = add_plot_book(*books);
  auto b2 = add_plot_book(*books);
  b2->data<BookTabData>()->on_add_plot();
  colors = {{0, 0, 1, 1}, {1, 1, 0, 1}};
  recolor_books(*books);
  const auto same = [](ImVec4 a, ImVec4 b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
  };
  EXPECT_TRUE(same(b2->data<BookTabData>()->book_color, colors[1]));
  EXPECT_TRUE(same(*plot_bar(*b2)->overline_color, colors[1]));
  for (const auto& tab : plot_tabs_in_bar(*plot_bar(*b2)))
    EXPECT_TRUE(same(*tab->data<PlotTabData>()->book_color, colors[1]));
  EXPECT_TRUE(same(b1->data<BookTabData>()->book_color, colors[0]));
}

TEST_F(PlotAreaFixture, TimeScaleSwitchFitsEveryCellsXToItsData) {
  auto book = add_plot_book(*books);
  auto w = widget(*book, 0);
  auto& cell = *w->plot_list()[0];
  cell.add<plot::PlotLine>("v")->set_xy({1000, 1060}, {1, 2});
  cell.axis(plot::AxisSlot::X1).set_range(0, 10);
  w->set_time_series_enabled(true);
  EXPECT_TRUE(is_time_scale(&cell));
  EXPECT_DOUBLE_EQ(cell.axis(plot::AxisSlot::X1).min(), 1000);
  EXPECT_DOUBLE_EQ(cell.axis(plot::AxisSlot::X1).max(), 1060);
  w->set_time_series_enabled(false);
  EXPECT_FALSE(is_time_scale(&cell));
  EXPECT_FALSE(is_time_scale(nullptr));
}

struct Owner : gui::Group, LineLabelOwner {
  using gui::Group::Group;
  void refresh_labels() override {
    if (fail) throw std::runtime_error("broken label");
    ++refreshed;
  }
  bool fail = false;
  int refreshed = 0;
};

TEST_F(PlotAreaFixture, LabelRefreshReachesEveryOwnerAndStopsQuietlyAtAFailure) {
  auto a = root->add<Owner>("a");
  auto inner = a->add<Owner>("inner");
  auto b = root->add<Owner>("b");
  refresh_all_line_labels(*root);
  EXPECT_EQ(a->refreshed + inner->refreshed + b->refreshed, 3);
  inner->fail = true;
  EXPECT_NO_THROW(refresh_all_line_labels(*root));
  EXPECT_EQ(a->refreshed, 2);
  EXPECT_EQ(b->refreshed, 1);  // after the failure in the walk
}

TEST_F(PlotAreaFixture, SidebarButtonTogglesTheOneSidebar) {
  test::LogCapture log("DEBUG");
  toggle_sidebar_callback();
  EXPECT_TRUE(logged(log, "warning [SIDEBAR TOGGLE] sidebar_window is None!"));
  auto sidebar = root->add<gui::Group>("sidebar");
  core::ScopedOverride lookup(core::app().services<SubplotServices>().sidebar_window,
                              [sidebar] { return sidebar; });
  toggle_sidebar_callback();
  EXPECT_FALSE(sidebar->show());
  toggle_sidebar_callback();
  EXPECT_TRUE(sidebar->show());
  EXPECT_TRUE(logged(log, "info [SIDEBAR TOGGLE] Successfully toggled sidebar"));
}

TEST_F(PlotAreaFixture, HorizontalLineGoesToY2OnlyWhenEveryVisibleSeriesIsThere) {
  auto book = add_plot_book(*books);
  auto& cell = *widget(*book, 0)->plot_list()[0];
  EXPECT_EQ(hline_target_axis(cell), plot::AxisSlot::Y1);  // no series
  auto on_y2 = cell.add<plot::PlotLine>("b");
  on_y2->y_axis = plot::AxisSlot::Y2;
  EXPECT_EQ(hline_target_axis(cell), plot::AxisSlot::Y2);
  auto on_y1 = cell.add<plot::PlotScatter>("a");
  EXPECT_EQ(hline_target_axis(cell), plot::AxisSlot::Y1);
  on_y1->set_enabled(false);  // hidden series never count
  EXPECT_EQ(hline_target_axis(cell), plot::AxisSlot::Y2);
  on_y2->set_enabled(false);
  EXPECT_EQ(hline_target_axis(cell), plot::AxisSlot::Y1);

  on_y2->set_enabled(true);
  add_hline_at(cell, {0.0, 1.5, 7.5, std::nullopt});
  const auto placed = annotation_items<HorizontalLineAnnotation>(cell);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0]->y_position(), 7.5);
  EXPECT_EQ(placed[0]->y_axis(), "Y2");
}

}  // namespace
}  // namespace trazzo::plotting
