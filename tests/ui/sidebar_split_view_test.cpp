// The split view in the real window: the Tree/Split button, clicks on file, group and merged
// series rows (resolved on release, by the zone under the press), a merged row dragged onto a
// plot cell, and the rename from a merged row's menu.

#include <cmath>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include "app/drop_wiring.hpp"
#include "core/preferences.hpp"
#include "core/scope_guard.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/popups.hpp"
#include "loaders/loading_queue.hpp"
#include "plotting/drops/drop_sources.hpp"
#include "plotting/drops/file_drops.hpp"
#include "plotting/drops/progress_popup.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/sidebar_frame.hpp"
#include "sidebar/split_view.hpp"
#include "support/scoped_preferences.hpp"
#include "support/temp_home.hpp"
#include "ui/harness/harness.hpp"
#include "ui/harness/screen_pixels.hpp"

namespace trazzo::sidebar {
namespace {

files::FileModelPtr model_with(const std::vector<std::string>& names) {
  std::vector<data::Field> fields;
  std::vector<double> time(200);
  for (std::size_t i = 0; i < time.size(); ++i) time[i] = static_cast<double>(i) * 0.01;
  fields.push_back({"__index__", std::make_shared<data::Column>(time)});
  for (std::size_t k = 0; k < names.size(); ++k) {
    std::vector<float> values(time.size());
    for (std::size_t i = 0; i < values.size(); ++i)
      values[i] = static_cast<float>(std::sin(0.1 * i) + k);
    fields.push_back({names[k], std::make_shared<data::Column>(values)});
  }
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class SplitViewUiTest : public ui_test::UiTest {
 protected:
  // wire_drops fills the program's drop services; they end with the test.
  core::ScopedOverride<plotting::DropServices> drops_{
      core::app().services<plotting::DropServices>()};
  // The tabs' drop targets, which the program installs at start; they end with the test.
  core::ScopedOverride<plotting::PlotTabParts> parts_{
      core::app().services<plotting::PlotTabParts>()};
  trazzo::test::ScopedPreferences preferences_;

  void SetUp() override {
    plotting::install_tab_drops();
    gui::popup_registry().set_host(ui.root());
    gui::popup_registry().viewport_size = [this] { return ui.viewport().size(); };
    auto window = ui.root().add<gui::Window>("Main");
    window->primary = true;
    auto body = window->add<gui::SameLine>("body");
    auto column = body->add<gui::ChildWindow>("sidebar");
    column->size = {260, 0};
    toggle = column->add<gui::Button>(std::string(gui::icon_tree) + "##view_toggle");
    file_area = column->add<gui::ChildWindow>("file_area");
    file_area->size = {0, -26};
    auto split_area = column->add<gui::ChildWindow>("split_view_area");
    split_area->size = {0, -26};
    split_area->no_scrollbar = true;
    auto count = column->add<gui::Text>("0 selected");
    tab = body->add<plotting::PlotTab>(std::make_shared<gui::Tab>("Plot 1"));
    wire_sidebar(ui.viewport(), file_area, count);
    app::wire_drops(ui.viewport());
    preferences_.set("sidebar_split_ratio", 0.5);
    view = &install_split_view(ui.viewport(), split_area, toggle);
    selection().clear(true);
    a = sidebar::open_file_row("a.csv", model_with({"Temp", "Va"}));
    b = sidebar::open_file_row("b.csv", model_with({"Temp", "Ia"}));
    selection().refresh();
    ui.frame(2);
  }
  void TearDown() override {
    EXPECT_TRUE(ui.frames_until([] { return !loaders::file_queue().is_loading(); }, 20,
                                "the file queue to finish"));
    uninstall_split_view();
    ui_test::UiTest::TearDown();
  }

  std::shared_ptr<split::MergedSeriesRow> series_row(const std::string& name) {
    for (const auto& row : view->series_rows())
      if (row->name == name) return row;
    return nullptr;
  }
  // A press at `x` pixels into a row, at its middle height.
  void click_at(const gui::Item& row, float x) {
    ui.click({row.state().rect.min.x + x, row.state().rect.center().y});
    ui.frame(2);
  }
  float slot(const split::Row& row) {
    return (row.state().rect.height() - row.pad()) * static_cast<float>(gui::icon_advance_ratio);
  }

  std::shared_ptr<gui::Button> toggle;
  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<plotting::PlotTab> tab;
  std::shared_ptr<FileWidget> a, b;
  SplitView* view = nullptr;
};

TEST_F(SplitViewUiTest, TheButtonSwitchesViewsAndStoresTheMode) {
  EXPECT_FALSE(view->container()->state().visible);
  ui.click(*toggle);
  ui.frame(2);
  EXPECT_TRUE(view->active());
  EXPECT_EQ(active_split_view(), view);
  EXPECT_TRUE(view->container()->state().visible);
  EXPECT_FALSE(file_area->state().visible);
  EXPECT_EQ(toggle->display_label(), gui::icon_split);
  EXPECT_EQ(core::preferences().get("sidebar_view", ""), "split");
  ASSERT_EQ(view->group_rows().size(), 1u);
  EXPECT_EQ(view->file_rows().size(), 2u);

  ui.click(*toggle);
  ui.frame(2);
  EXPECT_EQ(current_view_mode(), view_tree);
  EXPECT_TRUE(file_area->state().visible);
  EXPECT_EQ(core::preferences().get("sidebar_view", ""), "tree");
}

TEST_F(SplitViewUiTest, ClicksOnRowsActByTheZoneUnderThePress) {
  set_view_mode(view_split, false);
  ui.frame(2);
  auto file_a = view->file_rows()[0];
  click_at(*file_a, 2.5f * slot(*file_a));  // the body
  EXPECT_EQ(view->pane_files(), Rows{a});
  ASSERT_TRUE(series_row("Temp"));
  EXPECT_EQ(view->series_title()->label(), "a.csv");

  auto file_b = view->file_rows()[1];
  click_at(*file_b, 1.5f * slot(*file_b));  // the checkbox, past the blank indentation slot
  EXPECT_EQ(view->pane_files(), (Rows{a, b}));
  EXPECT_EQ(series_row("Temp")->display_label(), "Temp \u00d72");
  EXPECT_EQ(selection().selected_files(), (Rows{a, b}));

  click_at(*series_row("Temp"), 20);
  EXPECT_EQ(selection().selected_series(), (Rows{a->series_rows()[0], b->series_rows()[0]}));
  EXPECT_TRUE(series_row("Temp")->value);
  EXPECT_EQ(view->pane_files(), (Rows{a, b})) << "series clicks keep the checked files";

  auto group = view->group_rows()[0];
  click_at(*group, 1.5f * slot(*group));  // the arrow: a plain click clears and folds
  EXPECT_TRUE(view->pane_files().empty());
  EXPECT_TRUE(selection().selected().empty());
  EXPECT_TRUE(view->file_rows().empty());
  EXPECT_EQ(view->series_pane()->children().front()->label(), no_checked_files_text);
  group = view->group_rows()[0];
  click_at(*group, 0.5f * slot(*group));  // the checkbox checks the folded group's files
  EXPECT_EQ(view->pane_files(), (Rows{a, b}));
}

TEST_F(SplitViewUiTest, AMergedRowDraggedOntoACellPlotsItsSeriesInEveryCheckedFile) {
  set_view_mode(view_split, false);
  ui.frame(2);
  view->set_pane_files({a, b});
  ui.frame(2);
  auto& cell = *tab->plot_list()[0];
  ui.drag(series_row("Temp")->state().rect.center(), cell.state().rect.center());
  ASSERT_TRUE(ui.frames_until([&] {
    return plotting::plot_lines(cell).size() == 2 && !ui.find(plotting::loading_series_title);
  }));
  EXPECT_EQ(plotting::plot_lines(cell)[0]->label(), "a.csv - Temp");
  EXPECT_EQ(plotting::plot_lines(cell)[1]->label(), "b.csv - Temp");
  ui.frame(2);
  EXPECT_EQ(view->pane_files(), (Rows{a, b})) << "a series drop keeps the checked files";
  EXPECT_TRUE(series_row("Ia"));
}

// Dear ImGui's "##" marks a hidden id in the program's own labels, never in a file's or a
// channel's name: the rows and the series pane's title show them whole. Rows of one pane draw
// their text from the same place, so the texts end as far apart as their whole widths are.
TEST_F(SplitViewUiTest, NamesWithHashesShowWhole) {
  auto hashed = sidebar::open_file_row("Feeder ## north.csv", model_with({"Bus ## 2", "U1"}));
  selection().refresh();
  set_view_mode(view_split, false);
  ui.frame(2);
  std::shared_ptr<split::FileRow> file_a, file_hashed;
  for (const auto& row : view->file_rows()) {
    if (row->file == hashed) file_hashed = row;
    if (row->file == a) file_a = row;
  }
  ASSERT_TRUE(file_a && file_hashed);
  const auto width = [](const std::string& text) {
    return ImGui::CalcTextSize(text.c_str(), nullptr, false).x;
  };
  const auto text_end = [](const gui::Image& shot, const gui::Item& row) {
    return ui_test::ink_right(shot, ui_test::box_of(row.state().rect));
  };
  ui.move_mouse({1, 1});
  ui.frame(2);
  // Before the file is checked: a checked row is highlighted.
  const gui::Image files = ui.screenshot();
  EXPECT_NEAR(text_end(files, *file_hashed) - text_end(files, *file_a),
              width("Feeder ## north.csv") - width("a.csv"), 2.0);

  click_at(*file_hashed, 2.5f * slot(*file_hashed));  // the body
  ASSERT_EQ(view->pane_files(), Rows{hashed});
  ui.move_mouse({1, 1});
  ui.frame(2);
  const auto& title = *view->series_title();
  EXPECT_EQ(title.display_label(), "Feeder ## north.csv");
  EXPECT_NEAR(title.state().rect.width(), width("Feeder ## north.csv"), 1.0f);
  const auto bus = series_row("Bus ## 2"), u1 = series_row("U1");
  ASSERT_TRUE(bus && u1);
  EXPECT_EQ(bus->display_label(), "Bus ## 2");
  const gui::Image series = ui.screenshot();
  EXPECT_NEAR(text_end(series, *bus) - text_end(series, *u1), width("Bus ## 2") - width("U1"), 2.0);
}

TEST_F(SplitViewUiTest, RenameFromTheMergedRowMenuRenamesTheSeriesInEveryFile) {
  set_view_mode(view_split, false);
  ui.frame(2);
  view->set_pane_files({a, b});
  ui.frame(2);
  click_at(*series_row("Temp"), 20);
  ui.click(series_row("Temp")->state().rect.center(), gui::MouseButton::right);
  ui.frame(3);
  auto rename = ui.find("Rename");
  ASSERT_TRUE(rename);
  ui.click(*rename);
  ui.frame(3);
  ui.type_text("Temperature");
  ui.press_key(GLFW_KEY_ENTER);
  ui.frame(3);
  EXPECT_EQ(a->series_rows().front()->label(), "Temperature");
  ASSERT_TRUE(series_row("Temperature"));
  EXPECT_EQ(series_row("Temperature")->display_label(), "Temperature \u00d72");
}

TEST_F(SplitViewUiTest, AFileRowOpensTheFileMenuForTheCheckedFilesOrItsFileAlone) {
  set_view_mode(view_split, false);
  ui.frame(2);
  view->set_pane_files({a, b});
  ui.frame(2);
  ui.click(view->file_rows()[0]->state().rect.center(), gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(ui.find("2 files")) << "a checked file's menu acts on every checked file";
  EXPECT_TRUE(ui.find("Close 2 Files"));
  ui.press_key(GLFW_KEY_ESCAPE);
  ui.frame(2);

  view->set_pane_files({b});
  ui.frame(2);
  ui.click(view->file_rows()[0]->state().rect.center(), gui::MouseButton::right);
  ui.frame(3);
  EXPECT_TRUE(ui.find("Close File"));
  EXPECT_FALSE(ui.find("Close 2 Files"));
}

TEST_F(SplitViewUiTest, DropsFileFilesIntoTheGroupOfTheRowTheyLandOn) {
  a->folder = "G";
  group_model()->groups = {"G"};
  set_view_mode(view_split, false);
  ui.frame(2);
  ASSERT_EQ(view->group_rows().size(), 2u);
  ASSERT_EQ(view->file_rows().size(), 2u);
  ui.drag(view->file_rows()[1]->state().rect.center(),
          view->group_rows()[0]->state().rect.center());
  ui.frame(2);
  EXPECT_EQ(b->folder, "G") << "a sidebar file dragged onto a group row joins it";

  test::TempFolder folder;
  const auto csv = folder.path() / "c.csv";
  test::write_file(csv, "time,Temp\n0,1\n1,2\n2,3\n");
  ui.drop_files({csv}, view->group_rows()[0]->state().rect.center());
  ASSERT_TRUE(ui.frames_until(
      [&] { return view->file_rows().size() == 3 && !loaders::file_queue().is_loading(); }, 10));
  ui.frame(3);
  const auto files = view->files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(folder_of(*files.back()), GroupName("G"))
      << "a desktop file dropped on a group row is loaded into it";
}

TEST_F(SplitViewUiTest, HoveringAFileRowShowsTheFileInformation) {
  set_view_mode(view_split, false);
  ui.frame(2);
  ui.move_mouse(view->file_rows()[0]->state().rect.center());
  std::shared_ptr<gui::Item> tip;
  ASSERT_TRUE(ui.frames_until(
      [&] {
        for (const auto& child : view->file_pane()->children())
          if (dynamic_cast<gui::Tooltip*>(child.get()) && !child->children().empty()) tip = child;
        return tip != nullptr;
      },
      3));
  EXPECT_EQ(tip->children()[0]->label(), "File: a.csv");
}

TEST_F(SplitViewUiTest, TheSplitterSharesTheHeightAndStoresTheShareOnRelease) {
  set_view_mode(view_split, false);
  ui.frame(2);
  const gui::Rect splitter = view->splitter()->state().rect;
  const float pane = view->file_pane()->state().rect.height();
  ui.drag(splitter.center(), {splitter.center().x, splitter.center().y - 40});
  ui.frame(2);
  EXPECT_LT(view->ratio(), 0.5);
  EXPECT_NEAR(view->file_pane()->state().rect.height(), pane - 40, 2.0f);
  EXPECT_DOUBLE_EQ(core::preferences().get("sidebar_split_ratio", 0.0).get<double>(),
                   view->top_height());

  ui.drag(view->splitter()->state().rect.center(), {splitter.center().x, 2});
  EXPECT_DOUBLE_EQ(view->ratio(), min_ratio) << "the share stops at its smallest";
}

TEST_F(SplitViewUiTest, ClicksOnEmptySpaceClearWhatEachPaneHolds) {
  set_view_mode(view_split, false);
  ui.frame(2);
  view->set_pane_files({a, b});
  ui.frame(2);
  click_at(*series_row("Temp"), 20);
  ASSERT_EQ(selection().kind(), SelectionKind::series);
  const gui::Rect series_pane = view->series_pane()->state().rect;
  ui.click({series_pane.min.x + 20, series_pane.max.y - 30});
  ui.frame(2);
  EXPECT_EQ(view->pane_files(), (Rows{a, b}))
      << "the series pane's empty space keeps the checked files";
  EXPECT_EQ(selection().selected_files(), (Rows{a, b}));
  const gui::Rect file_pane = view->file_pane()->state().rect;
  ui.click({file_pane.min.x + 20, file_pane.max.y - 30});
  ui.frame(2);
  EXPECT_TRUE(view->pane_files().empty());
  EXPECT_TRUE(selection().selected().empty());
}

}  // namespace
}  // namespace trazzo::sidebar
