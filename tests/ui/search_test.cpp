// The sidebar search in the program's main window: a typed query filters the tree once the
// typing pauses, the sort menu orders the files, and the Advanced Search window builds a query,
// writes it into the search bar and runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/main_window.hpp"
#include "gui/widgets.hpp"
#include "sidebar/advanced_search.hpp"
#include "sidebar/file_records.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/split_view.hpp"
#include "ui/main_window_fixture.hpp"

namespace trazzo::sidebar {
namespace {

files::FileModelPtr model_with(std::vector<std::pair<std::string, std::vector<float>>> channels) {
  std::vector<data::Field> fields{
      {"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})}};
  for (auto& [name, values] : channels)
    fields.push_back({name, std::make_shared<data::Column>(std::move(values))});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class SearchUiTest : public ui_test::MainWindowTest {
 protected:
  SearchUiTest() {
    show_main_window();
    area = sidebar::selection().file_area();
    bus = sidebar::open_file_row("bus.csv", model_with({{"Volt", {1, 2}}, {"Amp", {1, 2}}}));
    feeder = sidebar::open_file_row("feeder.csv", model_with({{"P", {7, 9}}, {"Q", {1, 2}}}));
    ui.frame(2);
    bar = ui.find_as<gui::InputText>("##file_search");
  }

  void TearDown() override {
    uninstall_split_view();
    ui_test::MainWindowTest::TearDown();
  }

  // Whether the entry `label` of an open popup was drawn in the last frame.
  bool menu_shows(const char* label) {
    auto entry = ui.find(label);
    return entry && entry->state().visible;
  }

  std::shared_ptr<gui::Item> area;
  std::shared_ptr<FileWidget> bus, feeder;
  std::shared_ptr<gui::InputText> bar;
};

TEST_F(SearchUiTest, TypedQueryFiltersTheTreeAfterThePause) {
  ASSERT_TRUE(bar);
  ui.click(*bar);
  ui.type_text("volt");
  ASSERT_TRUE(ui.frames_until([&] { return !feeder->show(); }));
  EXPECT_TRUE(ui.frames_until([&] { return !feeder->state().visible; }))
      << "the virtual list stops drawing it";
  EXPECT_TRUE(bus->show());
  EXPECT_TRUE(bus->state().visible);
  EXPECT_TRUE(bus->series_rows()[0]->search_match);
  EXPECT_FALSE(bus->series_rows()[1]->search_match);

  bar->value.clear();
  apply_file_search_global();
  EXPECT_TRUE(feeder->show());

  apply_file_search(*area, "P:>8");  // decided on the worker, applied in a later frame
  ASSERT_TRUE(ui.frames_until([&] { return !search_pending(); }));
  EXPECT_FALSE(bus->show());
  EXPECT_TRUE(feeder->show());
}

TEST_F(SearchUiTest, SortMenuOrdersTheFiles) {
  auto sort = ui.find("\u00b7 \u00b7 \u00b7##sort");
  ASSERT_TRUE(sort);
  ui.click(*sort);
  ASSERT_TRUE(ui.frames_until(
      [&] { return ui.find("Sort Z to A") && ui.find("Sort Z to A")->state().visible; }));
  // It opens at the button's left edge, 2 units below it, not at the pointer.
  const auto& menu = ui.find("sort_menu")->state().rect;
  EXPECT_FLOAT_EQ(menu.min.x, sort->state().rect.min.x);
  EXPECT_FLOAT_EQ(menu.min.y, sort->state().rect.max.y + 2);
  std::vector<std::string> entries;
  for (const auto& entry : ui.find("sort_menu")->children())
    entries.push_back(dynamic_cast<gui::Separator*>(entry.get()) ? "---" : entry->label());
  EXPECT_EQ(entries,
            (std::vector<std::string>{"Sort A to Z", "Sort Z to A", "---", "Advanced search..."}));
  ui.click(*ui.find("Sort Z to A"));
  ui.frame(2);
  std::vector<std::shared_ptr<gui::Item>> files;
  for (const auto& child : area->children())
    if (is_file_header(*child)) files.push_back(child);
  EXPECT_EQ(files, (std::vector<std::shared_ptr<gui::Item>>{feeder, bus}));
}

TEST_F(SearchUiTest, AdvancedSearchBuildsAQueryAndAppliesIt) {
  auto sort = ui.find("\u00b7 \u00b7 \u00b7##sort");
  ui.click(*sort);
  ASSERT_TRUE(ui.frames_until([&] {
    return ui.find("Advanced search...") && ui.find("Advanced search...")->state().visible;
  }));
  ui.click(*ui.find("Advanced search..."));
  ASSERT_TRUE(ui.frames_until(
      [&] { return ui.find("##channel") && ui.find("##channel")->state().visible; }));
  auto dialog = open_advanced_search_dialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->preview_text->label(), "(empty - shows all)");
  EXPECT_FALSE(ui.find("##start")->show()) << "index fields hidden for \"any value\"";

  ui.click(*ui.find("##channel"));
  ui.type_text("P");
  ui.click(*ui.find("##value"));
  ui.type_text("8");
  ASSERT_TRUE(ui.frames_until([&] { return dialog->preview_text->label() == "P:>8"; }));

  ui.click(*ui.find("Apply##advanced_search"));
  ui.frame(2);
  EXPECT_EQ(bar->value, "P:>8");
  ASSERT_TRUE(ui.frames_until([&] { return !search_pending() && !bus->show(); }));
  EXPECT_TRUE(feeder->show());
  EXPECT_TRUE(dialog->dialog) << "Apply keeps the window open";

  ui.click(*ui.find("Clear##advanced_search"));
  ui.frame(2);
  EXPECT_EQ(bar->value, "");
  EXPECT_TRUE(bus->show());
  EXPECT_EQ(dialog->preview_text->label(), "(empty - shows all)");

  ui.click(*ui.find("Cancel##advanced_search"));
  ui.frame(2);
  EXPECT_FALSE(open_advanced_search_dialog());
  EXPECT_FALSE(ui.find("##channel"));
}

TEST_F(SearchUiTest, OpeningAgainReplacesTheWindowWithAFreshOneInTheCentre) {
  open_advanced_search();
  ui.frame(2);
  auto first = open_advanced_search_dialog();
  first->add_file_row();
  open_advanced_search();
  ui.frame(3);
  auto second = open_advanced_search_dialog();
  ASSERT_NE(first, second);
  EXPECT_EQ(first->dialog->parent(), nullptr) << "the first window is gone";
  EXPECT_EQ(second->file_rows.size(), 1u);
  EXPECT_EQ(second->match_mode, "AND");
  const auto rect = second->dialog->state().rect;
  const ImVec2 viewport = ui.viewport().size();
  EXPECT_NEAR(rect.min.x, std::max(0.0f, std::floor(viewport.x / 2 - 220)), 1.0);
  EXPECT_NEAR(rect.min.y, std::max(0.0f, std::floor(viewport.y / 2 - 220)), 1.0);
  EXPECT_NEAR(rect.max.x - rect.min.x, std::min(440.0f, viewport.x - 40), 1.0);
}

}  // namespace
}  // namespace trazzo::sidebar

namespace trazzo::sidebar {
namespace {

// A click on the footer count opens its menu just above the count, in either view: "Deselect
// hidden" while the search hides a selected row, and "Clear selection" always.
TEST_F(SearchUiTest, TheFooterCountOpensItsMenuInTheTreeAndTheSplitView) {
  for (const std::string_view view : {view_tree, view_split}) {
    SCOPED_TRACE(std::string(view));
    set_view_mode(view, false);
    ui.frame(2);
    bar->value = "volt";
    apply_file_search(*area, "volt");
    ASSERT_TRUE(ui.frames_until([&] { return !search_pending(); }));
    const auto rows = bus->series_rows();
    selection().select_series({rows[0], rows[1]});
    ui.frame(2);
    auto count = ui.find("2 series (1 hidden)");
    ASSERT_TRUE(count) << selection().footer_text();

    ui.click(*count);
    ASSERT_TRUE(ui.frames_until([&] { return menu_shows("Deselect hidden"); }, 5.0,
                                "the footer menu with both entries"));
    EXPECT_TRUE(menu_shows("Clear selection"));
    const auto menu_rect = ui.find("Deselect hidden")->parent()->state().rect;
    EXPECT_LE(menu_rect.max.y, count->state().rect.min.y + 1) << "the menu opens above the count";
    ui.save_screenshot(std::string("footer_menu_") + std::string(view));
    ui.click(*ui.find("Deselect hidden"));
    ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Deselect hidden"); }));
    EXPECT_EQ(selection().selected(), (Rows{rows[0]}));

    ui.click(*ui.find("1 series selected"));
    ASSERT_TRUE(ui.frames_until([&] { return menu_shows("Clear selection"); }));
    EXPECT_FALSE(ui.find("Deselect hidden")) << "nothing selected is hidden";
    ui.click(*ui.find("Clear selection"));
    ASSERT_TRUE(ui.frames_until([&] { return !ui.find("Clear selection"); }));
    EXPECT_TRUE(selection().selected().empty());
    EXPECT_TRUE(ui.find("0 selected"));

    bar->value.clear();
    apply_file_search_global();
  }
}

}  // namespace
}  // namespace trazzo::sidebar
