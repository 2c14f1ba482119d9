// The split view over sidebar files built without a window: the view mode, the checked files
// and their clicks, the merged series pane, series clicks and renames, the row labels and the
// workspace record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/preferences.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/split_view.hpp"
#include "sidebar/test_file_rows.hpp"
#include "support/scoped_preferences.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

files::FileModelPtr model_with(const std::vector<std::string>& columns) {
  std::vector<data::Field> fields;
  fields.push_back({"__index__", std::make_shared<data::Column>(std::vector<double>{0.0, 1.0})});
  for (const auto& name : columns)
    fields.push_back({name, std::make_shared<data::Column>(std::vector<float>{1.0f, 2.0f})});
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<data::Dataset>(std::move(fields));
  return model;
}

class SplitViewTest : public ::testing::Test {
 protected:
  SplitViewTest() { sel.set_file_area(area); }

  std::shared_ptr<FileWidget> add_file(const std::string& name,
                                       const std::vector<std::string>& columns,
                                       const std::string& folder = {}) {
    auto file = trazzo::test::open_test_file(name, model_with(columns));
    area->attach(file);
    file->folder = folder;
    return file;
  }
  SplitView& make_view(SplitViewHooks hooks = {}) {
    view.reset();  // the group model serves one view at a time
    hooks.selection = &sel;
    if (!hooks.series_query) hooks.series_query = [this] { return query; };
    view = std::make_unique<SplitView>(nullptr, container, group_model_, std::move(hooks));
    return *view;
  }
  SplitView& active_view() {
    make_view().set_active(true);
    return *view;
  }

  std::vector<std::string> pane_labels() const {
    std::vector<std::string> out;
    for (const auto& file : view->pane_files()) out.push_back(file->label());
    return out;
  }
  std::vector<std::string> texts(const auto& rows) const {
    std::vector<std::string> out;
    for (const auto& row : rows) out.emplace_back(row->display_label());
    return out;
  }
  std::vector<std::string> selected_labels() const {
    std::vector<std::string> out;
    for (const auto& item : sel.selected())
      out.push_back(item->parent() && is_series_row(*item)
                        ? item->parent()->label() + ":" + item->label()
                        : item->label());
    return out;
  }
  split::FileRow& file_row(const std::string& name) {
    for (const auto& row : view->file_rows())
      if (row->file->label() == name) return *row;
    throw std::out_of_range(name);
  }
  split::MergedSeriesRow& series_row(const std::string& name) {
    for (const auto& row : view->series_rows())
      if (row->name == name) return *row;
    throw std::out_of_range(name);
  }

  gui::ScopedUiQueue ui_thread;
  // The views below store their mode and share there; both are put back after each test.
  trazzo::test::ScopedPreferences preferences{{"sidebar_split_ratio", 0.5},
                                              {"sidebar_view", "tree"}};
  ImVec2 mouse{0, 0};
  SidebarSelection sel{PointerInput{
      .mouse_position = [this] { return mouse; },
      .modifier_keys = [] { return gui::Modifiers{}; },
      .dpi = [] { return 1.0f; },
      .wake = [] {},
  }};
  std::shared_ptr<gui::ChildWindow> area = std::make_shared<gui::ChildWindow>("file_area");
  std::shared_ptr<gui::ChildWindow> container = std::make_shared<gui::ChildWindow>("split");
  std::shared_ptr<GroupModel> group_model_ = std::make_shared<GroupModel>(area);
  GroupModel& groups = *group_model_;
  std::string query;
  std::unique_ptr<SplitView> view;
};

// --- view mode ---------------------------------------------------------------------------------

TEST_F(SplitViewTest, SwitchingOnHidesTheTreeAndChecksTheSelectedFilesInTreeOrder) {
  auto a = add_file("a", {"x"}), b = add_file("b", {"x"}), c = add_file("c", {"x"}),
       d = add_file("d", {"x"});
  auto button = std::make_shared<gui::Button>(std::string(gui::icon_tree) + "##view_toggle");
  auto& v = make_view();
  v.toggle_button = button;
  sel.set_files({d, a, c});
  v.set_active(true);
  EXPECT_FALSE(area->show());
  EXPECT_TRUE(container->show());
  EXPECT_EQ(button->label(), std::string(gui::icon_split) + "##view_toggle");
  EXPECT_THAT(pane_labels(), ElementsAre("a", "c", "d"));
  EXPECT_THAT(texts(sel.selected_files()), ElementsAre("a", "c", "d"));

  v.set_active(false);
  EXPECT_TRUE(area->show());
  EXPECT_FALSE(container->show());
  EXPECT_EQ(button->label(), std::string(gui::icon_tree) + "##view_toggle");
  EXPECT_THAT(texts(sel.selected_files()), ElementsAre("a", "c", "d"))
      << "the checked files stay selected in the tree";

  sel.set_files({b});
  v.set_active(true);
  EXPECT_THAT(pane_labels(), ElementsAre("b"))
      << "switching on again takes the tree's selection of that moment";
}

TEST_F(SplitViewTest, SwitchingOnWithSeriesSelectedChecksNoFileAndKeepsTheSeries) {
  auto a = add_file("a", {"x", "y"});
  sel.select_series({a->series_rows()[1]});
  active_view();
  EXPECT_TRUE(view->pane_files().empty());
  EXPECT_THAT(selected_labels(), ElementsAre("a:y"));
}

TEST_F(SplitViewTest, ViewModeFunctionsDoNothingBeforeTheViewIsInstalled) {
  set_view_mode("split");
  toggle_view_mode();
  EXPECT_EQ(active_split_view(), nullptr);
  EXPECT_EQ(current_view_mode(), view_tree);
  EXPECT_EQ(core::preferences().get("sidebar_view", ""), "tree");
}

// --- checked files -----------------------------------------------------------------------------

struct FileClickCase {
  const char* name;
  std::vector<std::string> checked_before;
  std::optional<std::string> anchor;  // set by a plain checkbox toggle of itself first
  std::string clicked;
  bool ctrl, shift;
  Zone zone;
  std::vector<std::string> checked_after;
};

TEST_F(SplitViewTest, FileRowClicksFollowTheirTable) {
  const std::vector<FileClickCase> cases{
      {"plain body replaces", {"a", "c"}, {}, "b", false, false, Zone::body, {"b"}},
      {"ctrl body toggles off", {"a", "c"}, {}, "c", true, false, Zone::body, {"a"}},
      {"checkbox toggles on", {"a"}, {}, "c", false, false, Zone::checkbox, {"a", "c"}},
      {"shift checkbox checks the range",
       {},
       "b",
       "e",
       false,
       true,
       Zone::checkbox,
       {"b", "c", "d", "e"}},
      {"shift checkbox on a checked file unchecks the range",
       {"b", "c", "e"},
       "b",
       "e",
       false,
       true,
       Zone::checkbox,
       {}},
      {"shift body checks the range from below",
       {"a"},
       "e",
       "b",
       false,
       true,
       Zone::body,
       {"a", "b", "c", "d", "e"}},
      {"shift and ctrl on the body check the range",
       {},
       "b",
       "d",
       true,
       true,
       Zone::body,
       {"b", "c", "d"}},
      {"shift without anchor is a plain click", {"a"}, {}, "c", false, true, Zone::body, {"c"}},
  };
  for (const auto& name : {"a", "b", "c", "d", "e"}) add_file(name, {"x"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    active_view();
    if (c.anchor) {
      view->click_file_row(file_row(*c.anchor), false, false, Zone::checkbox);
      view->click_file_row(file_row(*c.anchor), false, false, Zone::checkbox);
    }
    Rows before;
    for (const auto& name : c.checked_before) before.push_back(file_row(name).file);
    // Checked files arrive in display order whatever order they are given in.
    view->set_pane_files(before);
    view->click_file_row(file_row(c.clicked), c.ctrl, c.shift, c.zone);
    EXPECT_THAT(pane_labels(), ElementsAreArray(c.checked_after));
    EXPECT_THAT(texts(sel.selected_files()), ElementsAreArray(c.checked_after))
        << "mirrored into the selection";
    sel.clear(true);
  }
}

TEST_F(SplitViewTest, CheckedFilesKeepDisplayOrderGroupsFirst) {
  add_file("u1", {"x"});
  add_file("g1", {"x"}, "G");
  add_file("u2", {"x"});
  groups.groups = {"G"};
  active_view();
  view->click_file_row(file_row("u2"), false, false, Zone::checkbox);
  view->click_file_row(file_row("u1"), false, false, Zone::checkbox);
  view->click_file_row(file_row("g1"), false, false, Zone::checkbox);
  EXPECT_THAT(pane_labels(), ElementsAre("g1", "u1", "u2"));
}

TEST_F(SplitViewTest, GroupCheckboxChecksAllThenNoneAndItsArrowFolds) {
  add_file("a", {"x"}, "G");
  add_file("b", {"x"}, "G");
  add_file("c", {"x"});
  groups.groups = {"G", "Empty"};
  active_view();
  auto group = [&](const GroupName& key) -> split::GroupRow& {
    for (const auto& row : view->group_rows())
      if (row->key == key) return *row;
    throw std::out_of_range("group");
  };
  EXPECT_THAT(
      texts(view->group_rows()),
      ElementsAre(
          std::string(gui::icon_box) + std::string(gui::icon_arrow_down) + " G  (2)",
          std::string(gui::icon_box) + std::string(gui::icon_arrow_down) + " Empty  (0)",
          std::string(gui::icon_box) + std::string(gui::icon_arrow_down) + " Unsorted  (1)"));
  view->click_file_row(file_row("a"), false, false, Zone::checkbox);
  EXPECT_EQ(texts(view->group_rows())[0],
            std::string(gui::icon_box) + std::string(gui::icon_arrow_down) + " G  (1 of 2)");
  view->click_group_row(group("G"), false, false, Zone::checkbox);
  EXPECT_THAT(pane_labels(), ElementsAre("a", "b"));
  EXPECT_EQ(texts(view->group_rows())[0], std::string(gui::icon_box_checked) +
                                              std::string(gui::icon_arrow_down) + " G  (2 of 2)");
  EXPECT_TRUE(view->group_rows()[0]->value);
  view->click_group_row(group("Empty"), false, false, Zone::checkbox);
  EXPECT_THAT(pane_labels(), ElementsAre("a", "b")) << "an empty group's checkbox changes nothing";
  view->click_group_row(group("G"), true, false, Zone::checkbox);
  EXPECT_TRUE(view->pane_files().empty());

  view->click_file_row(file_row("c"), false, false, Zone::checkbox);
  view->click_group_row(group("G"), true, false, Zone::arrow);
  EXPECT_THAT(pane_labels(), ElementsAre("c")) << "ctrl folds without clearing";
  EXPECT_TRUE(groups.collapsed.contains(GroupName("G")));
  EXPECT_EQ(view->file_rows().size(), 1u);
  EXPECT_EQ(texts(view->group_rows())[0],
            std::string(gui::icon_box) + std::string(gui::icon_arrow_right) + " G  (2)");
  view->click_group_row(group("G"), false, false, Zone::body);
  EXPECT_TRUE(view->pane_files().empty()) << "a plain click clears the checked files";
  EXPECT_FALSE(groups.collapsed.contains(GroupName("G")));
  EXPECT_EQ(view->file_rows().size(), 3u);

  view->collapse_all();
  EXPECT_TRUE(view->file_rows().empty());
  EXPECT_TRUE(groups.collapsed.contains(std::nullopt)) << "Unsorted folds too";
  view->expand_all();
  EXPECT_EQ(view->file_rows().size(), 3u);
}

TEST_F(SplitViewTest, FileRowsAreRebuiltOnlyWhenTheirStructureChanges) {
  add_file("a", {"x"});
  auto b = add_file("b", {"x"});
  active_view();
  const auto first = view->file_rows();
  view->click_file_row(file_row("a"), false, false, Zone::checkbox);
  EXPECT_EQ(view->file_rows(), first) << "checking only relabels";
  b->set_show(false);  // hidden by the search
  view->refresh();
  ASSERT_EQ(view->file_rows().size(), 1u);
  EXPECT_NE(view->file_rows()[0], first[0]);
}

TEST_F(SplitViewTest, FileRowLabelsShowTheMatchCountWhileASeriesQueryIsOn) {
  auto a = add_file("a", {"x", "y"});
  active_view();
  EXPECT_EQ(texts(view->file_rows())[0],
            std::string(gui::icon_blank) + std::string(gui::icon_box) + " a");
  query = "x";
  a->series_rows()[1]->search_match = false;
  view->refresh();
  EXPECT_EQ(texts(view->file_rows())[0],
            std::string(gui::icon_blank) + std::string(gui::icon_box) + " a  1 match");
  a->series_rows()[0]->search_match = false;
  view->refresh();
  EXPECT_EQ(texts(view->file_rows())[0],
            std::string(gui::icon_blank) + std::string(gui::icon_box) + " a  0 match");
}

class LiveFile : public FileWidget {
 public:
  using FileWidget::FileWidget;
  std::string status_tag() const override { return "LIVE, REC"; }
};

TEST_F(SplitViewTest, ALiveFileShowsItsStatusBeforeTheMatchCount) {
  area->attach(trazzo::test::open_test_file<LiveFile>("pmu", model_with({"f"})));
  query = "f";
  active_view();
  EXPECT_EQ(texts(view->file_rows())[0], std::string(gui::icon_blank) + std::string(gui::icon_box) +
                                             " pmu  [LIVE, REC]  1 match");
}

TEST_F(SplitViewTest, ANewSeriesQueryUnfoldsTheGroupsThatShowFiles) {
  add_file("a", {"x"}, "G");
  groups.groups = {"G", "Empty"};
  groups.collapsed = {GroupName("G"), GroupName("Empty")};
  active_view();
  query = "x";
  view->refresh();
  EXPECT_FALSE(groups.collapsed.contains(GroupName("G")));
  EXPECT_TRUE(groups.collapsed.contains(GroupName("Empty")));
  groups.collapsed.insert(GroupName("G"));
  view->refresh();
  EXPECT_TRUE(groups.collapsed.contains(GroupName("G")))
      << "the same query leaves later folding alone";
}

TEST_F(SplitViewTest, UncheckingAFileDropsItsSelectedSeriesAndTheModelGetsTheFilesBack) {
  auto a = add_file("a", {"x"}), b = add_file("b", {"x"});
  active_view();
  view->set_pane_files({a, b});
  sel.select_series({a->series_rows()[0]});
  view->click_file_row(file_row("b"), false, false, Zone::checkbox);
  EXPECT_EQ(sel.kind(), SelectionKind::series) << "series of a checked file stay selected";
  view->click_file_row(file_row("a"), false, false, Zone::checkbox);
  EXPECT_THAT(pane_labels(), ElementsAre());
  EXPECT_EQ(sel.kind(), SelectionKind::none);
}

TEST_F(SplitViewTest, ClearsEmptyTheCheckedFilesButASeriesDropKeepsThem) {
  auto a = add_file("a", {"x"});
  active_view();
  view->set_pane_files({a});
  sel.select_series({a->series_rows()[0]});
  sel.clear(false, true);
  EXPECT_THAT(pane_labels(), ElementsAre("a"));
  EXPECT_THAT(texts(sel.selected_files()), ElementsAre("a"))
      << "the emptied model holds the checked files again";
  sel.clear();
  EXPECT_TRUE(view->pane_files().empty());
}

// --- merged series -----------------------------------------------------------------------------

TEST_F(SplitViewTest, SeriesOfTheCheckedFilesMergeByExactNameInNaturalOrder) {
  auto a = add_file("a", {"Temp", "Bus10", "Va", "a1"});
  auto b = add_file("b", {"Temp", "Bus2", "VA", "ab"});
  auto c = add_file("c", {"Temp", "2x"});
  active_view();
  EXPECT_FALSE(view->series_header()->show());
  ASSERT_EQ(view->series_pane()->children().size(), 1u);
  EXPECT_EQ(view->series_pane()->children()[0]->label(), no_checked_files_text);

  view->set_pane_files({a});
  EXPECT_TRUE(view->series_header()->show());
  EXPECT_EQ(view->series_title()->label(), "a");
  view->set_pane_files({a, b, c});
  EXPECT_EQ(view->series_title()->label(), "3 files");
  EXPECT_THAT(texts(view->series_rows()),
              ElementsAre("2x", "a1", "ab", "Bus2", "Bus10", "Temp \u00d73", "Va", "VA"));
  const auto& temp = series_row("Temp");
  EXPECT_THAT(temp.series_list,
              ElementsAre(a->series_rows()[0], b->series_rows()[0], c->series_rows()[0]));

  b->series_rows()[0]->search_match = false;
  view->refresh();
  EXPECT_EQ(series_row("Temp").display_label(), "Temp \u00d72");
}

TEST_F(SplitViewTest, SeriesRowsAreKeptWhileOnlyTheSelectionChanges) {
  auto a = add_file("a", {"x", "y"});
  active_view();
  view->set_pane_files({a});
  const auto rows = view->series_rows();
  view->click_series_row(series_row("x"), false, false, Zone::body);
  EXPECT_EQ(view->series_rows(), rows);
  EXPECT_TRUE(series_row("x").value);
}

TEST_F(SplitViewTest, SeriesRowClicksSelectTheMergedSeries) {
  auto a = add_file("a", {"p", "q", "r", "s"}), b = add_file("b", {"p", "q", "r", "s"});
  active_view();
  view->set_pane_files({a, b});
  view->click_series_row(series_row("q"), false, false, Zone::body);
  EXPECT_THAT(selected_labels(), ElementsAre("a:q", "b:q"));
  EXPECT_THAT(pane_labels(), ElementsAre("a", "b"));

  view->click_series_row(series_row("s"), false, true, Zone::body);
  EXPECT_THAT(selected_labels(), ElementsAre("a:q", "a:r", "a:s", "b:q", "b:r", "b:s"));
  view->click_series_row(series_row("p"), false, true, Zone::body);
  EXPECT_THAT(selected_labels(),
              ElementsAre("a:p", "a:q", "a:r", "a:s", "b:p", "b:q", "b:r", "b:s"))
      << "the anchor stays on q";

  view->click_series_row(series_row("r"), true, false, Zone::body);
  EXPECT_FALSE(series_row("r").value);
  EXPECT_THAT(view->dragged_series(series_row("r")),
              ElementsAre(a->series_rows()[2], b->series_rows()[2]));
  EXPECT_EQ(view->dragged_series(series_row("p")).size(), 6u)
      << "a selected row carries the whole selection";

  sel.select_series({a->series_rows()[0]}, SeriesMode::replace);
  view->click_series_row(series_row("p"), true, false, Zone::body);
  EXPECT_THAT(selected_labels(), ElementsAre("a:p", "b:p"))
      << "a partly selected row is added whole";
  view->click_series_row(series_row("p"), true, false, Zone::body);
  EXPECT_EQ(sel.kind(), SelectionKind::files)
      << "removing the last series mirrors the checked files back";
  EXPECT_THAT(texts(sel.selected_files()), ElementsAre("a", "b"));

  view->select_all_series();
  EXPECT_EQ(sel.selected_series().size(), 8u);
  view->clear_series();
  EXPECT_THAT(texts(sel.selected_files()), ElementsAre("a", "b"));
}

TEST_F(SplitViewTest, RenamingAMergedRowRenamesEverySeriesAndKeepsThemMerged) {
  auto a = add_file("a", {"Temp"}), b = add_file("b", {"Temp"});
  active_view();
  view->set_pane_files({a, b});
  view->rename_series(series_row("Temp"), std::string("   "));
  EXPECT_EQ(series_row("Temp").series_list.size(), 2u);
  view->rename_series(series_row("Temp"), std::string("  Temp2 "));
  EXPECT_EQ(a->series_rows()[0]->label(), "Temp2");
  EXPECT_EQ(b->series_rows()[0]->label(), "Temp2");
  EXPECT_THAT(texts(view->series_rows()), ElementsAre("Temp2 \u00d72"));
}

TEST_F(SplitViewTest, DragsOfFileAndGroupRowsCarryTheirFiles) {
  auto a = add_file("a", {"x"}, "G"), b = add_file("b", {"x"}, "G"), c = add_file("c", {"x"});
  groups.groups = {"G"};
  active_view();
  view->set_pane_files({a, c});
  EXPECT_THAT(sel.dragged_files(view->file_rows()[0]), ElementsAre(a, c));
  EXPECT_THAT(sel.dragged_files(view->file_rows()[1]), ElementsAre(b));
  groups.collapsed.insert(GroupName("G"));
  view->refresh();
  EXPECT_THAT(sel.dragged_files(view->group_rows()[0]), ElementsAre(a, b))
      << "a folded group still carries its files";
}

TEST_F(SplitViewTest, PressZonesFollowTheIconSlotsOfEachRowKind) {
  auto& v = make_view();
  const Rows none;
  split::GroupRow group(v, std::nullopt, none);
  split::FileRow file(v, nullptr, std::nullopt);
  split::MergedSeriesRow series(v, {"x", std::nullopt}, "x", none);
  const gui::Rect row26{{0, 0}, {200, 26}}, row39{{0, 0}, {200, 39}};
  struct Case {
    const split::Row& row;
    gui::Rect rect;
    float dpi, x;
    Zone zone;
  };
  const std::vector<Case> cases{
      {group, row26, 1.0f, 10, Zone::checkbox}, {group, row26, 1.0f, 20, Zone::arrow},
      {group, row26, 1.0f, 32, Zone::body},     {file, row26, 1.0f, 5, Zone::checkbox},
      {file, row26, 1.0f, 31, Zone::checkbox},  {file, row26, 1.0f, 32, Zone::body},
      {group, row39, 1.5f, 23, Zone::checkbox}, {group, row39, 1.5f, 47, Zone::arrow},
      {group, row39, 1.5f, 48, Zone::body},     {series, row26, 1.0f, 1, Zone::body},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.row.zone_in(c.rect, c.x, c.dpi), c.zone) << c.x << " at dpi " << c.dpi;
}

// --- workspace ---------------------------------------------------------------------------------

TEST_F(SplitViewTest, RestoredRatiosAreClampedAndUnreadableOnesKeepTheCurrentValue) {
  const std::vector<std::pair<nlohmann::ordered_json, double>> cases{
      {0.95, 0.85},   {0.05, 0.15}, {"0.4", 0.4},
      {nullptr, 0.5}, {"abc", 0.5}, {nlohmann::ordered_json::array(), 0.5}};
  for (const auto& [saved, expected] : cases) {
    make_view();
    groups.apply_state({{"split_ratio", saved}, {"groups", {"A"}}});
    EXPECT_DOUBLE_EQ(view->ratio(), expected) << saved.dump();
    EXPECT_THAT(groups.groups, ElementsAre("A")) << "the rest is restored all the same";
  }
}

TEST_F(SplitViewTest, WorkspaceRecordRoundTripsThroughTheGroupModel) {
  make_view();
  groups.apply_state({{"view", "split"},
                      {"split_ratio", 0.3},
                      {"groups", {"A", "", nullptr, "B", "C"}},
                      {"group_colors", {{"A", 2}, {"B", "x"}, {"Z", 0}}}});
  EXPECT_TRUE(view->active());
  EXPECT_EQ(core::preferences().get("sidebar_view", "tree"), "tree")
      << "a restore does not touch the preference";
  const auto state = groups.get_state();
  EXPECT_EQ(state["view"], "split");
  EXPECT_DOUBLE_EQ(state["split_ratio"].get<double>(), 0.3);
  EXPECT_EQ(state["groups"], nlohmann::ordered_json({"A", "B", "C"}));
  EXPECT_EQ(state["group_colors"],
            nlohmann::ordered_json({{"A", 2}, {"B", 1}, {"C", 3}, {"Z", 0}}));

  groups.apply_state(nlohmann::ordered_json::object());
  EXPECT_TRUE(view->active()) << "an empty record changes nothing";
  groups.apply_state({{"groups", nlohmann::ordered_json::array()}});
  EXPECT_FALSE(view->active()) << "a record without a view shows the tree";
}

TEST_F(SplitViewTest, ResetForgetsGroupsFoldingAndCheckedFilesButKeepsModeAndRatio) {
  auto a = add_file("a", {"x"});
  groups.groups = {"G"};
  active_view();
  groups.collapsed.insert(std::nullopt);
  view->set_pane_files({a});
  groups.reset();
  EXPECT_TRUE(groups.groups.empty());
  EXPECT_TRUE(groups.collapsed.empty());
  EXPECT_TRUE(view->pane_files().empty());
  EXPECT_TRUE(view->active());
  EXPECT_DOUBLE_EQ(view->ratio(), 0.5);
}

TEST_F(SplitViewTest, SplitterDragsClampTheRatioAndReleaseStoresItRounded) {
  auto& v = make_view();
  v.on_splitter_drag(100);
  EXPECT_DOUBLE_EQ(v.ratio(), 0.5) << "a drag that did not start on the splitter";
  v.on_splitter_press();
  v.on_splitter_drag(100);  // the container has no height yet
  EXPECT_DOUBLE_EQ(v.ratio(), 0.5);
  v.on_splitter_release();
  EXPECT_DOUBLE_EQ(core::preferences().get("sidebar_split_ratio", 0.0).get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(v.top_height(), 0.5);
}

}  // namespace
}  // namespace trazzo::sidebar
