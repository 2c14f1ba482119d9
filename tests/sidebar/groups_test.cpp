// File groups without a window: the group model and its operations, the group filter written in
// the search text, the filter row's label, the stripes and the group order of the file area.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/scope_guard.hpp"
#include "core/workspace_state.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/ui_queue.hpp"
#include "gui/window.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/groups.hpp"
#include "sidebar/search_pass.hpp"
#include "sidebar/selection.hpp"
#include "sidebar/test_file_rows.hpp"

namespace trazzo::sidebar {
namespace {

using ::testing::ElementsAre;

class Header : public FileHeader {
 public:
  explicit Header(std::string name)
      : FileHeader(trazzo::test::file_record_named(std::move(name))) {}
  void render_selection(bool, bool, int) override {}

 protected:
  void draw_content() override {}
};

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "|") + n;
  return out;
}

TEST(GroupFilterTokensTest, ParsesAndStripsGroupTokens) {
  struct Case {
    std::string text, include, exclude, rest;
  };
  const Case cases[] = {
      {"group:alpha", "alpha", "", ""},
      {"GROUP:Alpha volt", "alpha", "", "volt"},
      {"x-group:a", "", "", "x-group:a"},  // glued to a preceding character: ordinary text
      {"--group:a", "", "", "--group:a"},
      {"group:", "", "", ""},  // an empty name names nothing but is still stripped
      {"group:\"\" volt", "", "", "volt"},
      {"group:\"My Group", "my group", "", ""},  // no closing quote: the rest of the text
      {"group:\"My Group\" rest", "my group", "", "rest"},
      {"group:a b", "a", "", "b"},
      {"-group:beta group:alpha  volt\tamp ", "alpha", "beta", "volt amp"},
      {"group:a group:a", "a|a", "", ""},
      {"group:Ärger", "ärger", "", ""},
      {"volt\u00a0 amp", "", "", "volt amp"},  // Unicode white space collapses too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GroupTerms terms = parse_group_terms(c.text);
    EXPECT_EQ(joined(terms.include), c.include);
    EXPECT_EQ(joined(terms.exclude), c.exclude);
    EXPECT_EQ(strip_group_tokens(c.text), c.rest);
  }
}

TEST(GroupFilterTokensTest, TokenOfAGroupNameParsesBackToIt) {
  EXPECT_EQ(group_token("Alpha"), "group:Alpha");
  EXPECT_EQ(group_token("My Group"), "group:\"My Group\"");
  EXPECT_EQ(group_token("a\"b"), "group:\"ab\"");
  const std::pair<std::string, std::string> round_trips[] = {
      {"Alpha", "alpha"}, {"My Group", "my group"}, {"x:y", "x:y"}};
  for (const auto& [name, lower] : round_trips)
    EXPECT_THAT(parse_group_terms(group_token(name)).include, ElementsAre(lower));
}

TEST(GroupFilterTokensTest, FilePassesByItsGroupKey) {
  gui::ScopedUiQueue ui_thread;
  Header alpha("a"), none("n"), blank("b");
  alpha.folder = "Alpha";
  struct Case {
    std::string text;
    bool alpha, none;
  };
  const Case cases[] = {
      {"group:alpha", true, false},
      {"group:alpha group:unsorted", true, true},  // several includes: either group
      {"-group:alpha", false, true},               // only excludes: everything else passes
      {"group:alpha -group:alpha", false, false},  // exclusion wins
      {"group:UNSORTED", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const GroupTerms terms = parse_group_terms(c.text);
    EXPECT_EQ(file_passes(alpha, terms), c.alpha);
    EXPECT_EQ(file_passes(none, terms), c.none);
    EXPECT_EQ(file_passes(blank, terms), c.none);  // an empty folder is no group
  }
}

class GroupsTest : public ::testing::Test {
 protected:
  GroupsTest() {
    install_group_model(model_ptr);
    selection().set_file_area(area);
    for (const char* name : {"a", "b", "c", "d"}) files.push_back(area->add<Header>(name));
  }
  ~GroupsTest() override { install_group_model(nullptr); }

  std::vector<std::string> order() const {
    std::vector<std::string> out;
    for (const auto& child : area->children())
      out.push_back(is_file_header(*child)               ? child->label()
                    : dynamic_cast<Stripe*>(child.get()) ? "|"
                                                         : "*");
    return out;
  }
  static std::vector<std::string> labels(const std::vector<gui::ContextMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
      out.push_back(item.kind == gui::ContextMenuItem::Kind::separator ? "---" : item.label);
    return out;
  }
  std::vector<std::shared_ptr<Stripe>> stripes() const {
    std::vector<std::shared_ptr<Stripe>> out;
    for (const auto& child : area->children())
      if (auto s = std::dynamic_pointer_cast<Stripe>(child)) out.push_back(s);
    return out;
  }

  gui::ScopedUiQueue ui_thread;
  gui::Appearance appearance;
  std::shared_ptr<gui::ChildWindow> area = std::make_shared<gui::ChildWindow>("area");
  std::shared_ptr<GroupModel> model_ptr = std::make_shared<GroupModel>(area);
  GroupModel& model = *model_ptr;
  std::shared_ptr<gui::InputText> bar = std::make_shared<gui::InputText>("search");
  core::ScopedOverride<GroupServices> services_{
      core::app().services<GroupServices>(),
      GroupServices{.search_bar = bar,
                    .run_search = [this] { apply_file_search(*area, bar->value); },
                    .appearance = &appearance}};
  FileHeaders files;
};

TEST_F(GroupsTest, ColourIndicesAreKeptForLifeAndReused) {
  for (const char* name : {"A", "B", "C"}) model.add_group(name);
  EXPECT_EQ(model.group_colors, (std::map<std::string, int>{{"A", 0}, {"B", 1}, {"C", 2}}));
  model.remove_group("B");
  model.add_group("D");
  EXPECT_EQ(model.group_colors.at("D"), 1);
  model.add_group("E");
  EXPECT_EQ(model.group_colors.at("E"), 3);

  model.group_colors["gone"] = 4;  // an index under a name that is no group still counts as used
  model.add_group("F");
  EXPECT_EQ(model.group_colors.at("F"), 5);

  EXPECT_EQ(model.group_color_index(std::string(unsorted_group)), std::nullopt);
  EXPECT_EQ(model.group_color_index(std::nullopt), std::nullopt);
  EXPECT_EQ(model.group_color_index(std::string("nope")), std::nullopt);
  model.groups.push_back("late");  // a group without an index gets the first free one on asking
  EXPECT_EQ(model.group_color_index(std::string("late")), 6);
}

TEST_F(GroupsTest, CreatingRenamingAndRemovingGroups) {
  model.add_group(std::string("  Alpha  "), {files[0]});
  model.add_group(std::string(" "));
  model.add_group(std::string(unsorted_group));
  model.add_group(std::string("unsorted"));  // other letter cases are ordinary names
  model.add_group(std::string("Beta"), {files[1], files[2]});
  EXPECT_THAT(model.groups, ElementsAre("Alpha", "unsorted", "Beta"));
  EXPECT_EQ(files[0]->folder, "Alpha");

  model.rename_group("Alpha", "Gamma");
  EXPECT_THAT(model.groups, ElementsAre("Gamma", "unsorted", "Beta"));
  EXPECT_EQ(model.group_colors.at("Gamma"), 0);
  EXPECT_FALSE(model.group_colors.contains("Alpha"));
  EXPECT_EQ(files[0]->folder, "Gamma");
  model.rename_group("Gamma", "Beta");  // in use
  model.rename_group("Gamma", " ");
  EXPECT_THAT(model.groups, ElementsAre("Gamma", "unsorted", "Beta"));

  model.remove_group("Beta");
  EXPECT_THAT(model.groups, ElementsAre("Gamma", "unsorted"));
  EXPECT_EQ(files[1]->folder, "");
  EXPECT_EQ(model.group_colors.at("unsorted"), 1);
}

TEST_F(GroupsTest, MovingFilesCreatesTheGroupAndMarksTheWorkspaceUnsaved) {
  core::workspace_state().reset_new();
  model.move_to_group({files[3]}, std::string("New"));
  EXPECT_THAT(model.groups, ElementsAre("New"));
  EXPECT_EQ(model.group_colors.at("New"), 0);
  EXPECT_TRUE(core::workspace_state().dirty());
  model.move_to_group({files[3]}, std::nullopt);
  EXPECT_EQ(files[3]->folder, "");
  EXPECT_THAT(model.groups, ElementsAre("New"));
}

TEST_F(GroupsTest, FilesSitTogetherInGroupOrderAfterEveryChange) {
  model.add_group(std::string("B"), {files[3]});
  EXPECT_THAT(order(), ElementsAre("d", "a", "b", "c", "|"));
  model.add_group(std::string("A"), {files[1]});
  EXPECT_THAT(order(), ElementsAre("d", "b", "a", "c", "|", "|"));
  files[0]->folder = "b";  // letter case counts: no listed group, so it goes last
  normalize_order();
  EXPECT_THAT(order(), ElementsAre("d", "b", "a", "c", "|", "|"));

  // Once it writes, the other children come first and the stripes last; nothing moves when the
  // order is right, even with other children among the headers.
  area->add<gui::Text>("progress");
  model.groups = {"A", "B"};
  normalize_order();
  EXPECT_THAT(order(), ElementsAre("*", "b", "d", "a", "c", "|", "|"));
  area->children().front()->move_to(2);
  const auto before = area->children();
  normalize_order();
  EXPECT_EQ(area->children(), before);
}

TEST_F(GroupsTest, GroupMenuMarksTheFilesSharedGroup) {
  EXPECT_THAT(labels(group_menu_children({files[0]})), ElementsAre("New Group..."));
  model.add_group(std::string("Alpha"));
  model.add_group(std::string("Beta"), {files[0], files[1]});
  const std::string dot(gui::icon_dot), blank(gui::icon_blank);
  EXPECT_THAT(
      labels(group_menu_children({files[0], files[1]})),
      ElementsAre(blank + " Alpha", dot + " Beta", blank + " Unsorted", "---", "New Group..."));
  EXPECT_THAT(
      labels(group_menu_children({files[0], files[2]})),
      ElementsAre(blank + " Alpha", blank + " Beta", blank + " Unsorted", "---", "New Group..."));
  EXPECT_THAT(
      labels(group_menu_children({files[2]})),
      ElementsAre(blank + " Alpha", blank + " Beta", dot + " Unsorted", "---", "New Group..."));

  // The entries act on the files captured when the menu was built, and clear the selection.
  auto menu = group_menu_children({files[2]});
  selection().set_files({files[3]});
  menu[0].callback();
  EXPECT_EQ(files[2]->folder, "Alpha");
  EXPECT_EQ(files[3]->folder, "");
  EXPECT_TRUE(selection().selected().empty());
}

TEST_F(GroupsTest, ShowOnlyGroupRewritesTheSearchAndHidesOtherFiles) {
  model.add_group(std::string("My Group"), {files[0]});
  for (const auto& file : files) file->add<ChannelRow>("volt amp");  // rows the name words match
  bar->value = "  volt   amp ";
  show_only_group(std::string("My Group"));
  EXPECT_EQ(bar->value, "group:\"My Group\" volt amp");
  EXPECT_TRUE(files[0]->show());
  EXPECT_FALSE(files[1]->show());
  EXPECT_TRUE(filter_active());

  show_only_group(std::nullopt);
  EXPECT_EQ(bar->value, "group:Unsorted volt amp");
  EXPECT_FALSE(files[0]->show());
  EXPECT_TRUE(files[1]->show());

  bar->value = "-group:x group:\"My Group\" volt";
  show_all_groups();
  EXPECT_EQ(bar->value, "volt");
  EXPECT_TRUE(files[0]->show());
  EXPECT_FALSE(filter_active());
}

TEST_F(GroupsTest, FilterMenuEntriesFollowTheFilesGroups) {
  bar->value = "group:alpha";
  EXPECT_TRUE(filter_menu_items({files[0]}).empty());  // no groups defined: nothing offered
  model.add_group(std::string("Alpha"), {files[0]});
  bar->value = "";
  EXPECT_THAT(labels(filter_menu_items({files[0]})), ElementsAre("Show Only Group 'Alpha'"));
  EXPECT_THAT(labels(filter_menu_items({files[1], files[2]})),
              ElementsAre("Show Only Group 'Unsorted'"));
  EXPECT_TRUE(filter_menu_items({files[0], files[1]}).empty());
  bar->value = "group:alpha";
  EXPECT_THAT(labels(filter_menu_items({files[0], files[1]})), ElementsAre("Show All Groups"));
}

TEST_F(GroupsTest, StripesMarkShownGroupedHeadersAndFollowChanges) {
  model.add_group(std::string("A"), {files[0], files[2]});
  auto made = stripes();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->virtual_anchor.lock(), files[0]);
  EXPECT_EQ(stripe_of(*files[2]), made[1]);
  EXPECT_EQ(stripe_of(*files[1]), nullptr);
  EXPECT_EQ(made[0]->color, made[1]->color);
  EXPECT_EQ(made[0]->color, appearance.current().cycle("group_colors").at(0));
  EXPECT_TRUE(is_overlay(*made[0]));
  EXPECT_FALSE(is_overlay(*files[0]));
  EXPECT_EQ(order().back(), "|");

  sync_stripes();  // nothing changed: the same stripes
  EXPECT_EQ(stripes(), made);

  auto late = area->add<Header>("late");  // a header added after the stripes: they move behind it
  sync_stripes();
  EXPECT_EQ(stripes(), made);
  EXPECT_THAT(order(), ElementsAre("a", "c", "b", "d", "late", "|", "|"));

  files[0]->set_show(false);  // hidden by the search: no stripe
  sync_stripes();
  ASSERT_EQ(stripes().size(), 1u);
  EXPECT_EQ(stripes()[0]->virtual_anchor.lock(), files[2]);

  stripes()[0]->remove();  // deleted by other code: a fresh set
  sync_stripes();
  EXPECT_EQ(stripes().size(), 1u);
  model.remove_group("A");
  EXPECT_TRUE(stripes().empty());
}

TEST_F(GroupsTest, ColoursWrapAroundTheThemeCycle) {
  const auto& cycle = appearance.current().cycle("group_colors");
  ASSERT_FALSE(cycle.empty());
  model.groups = {"G"};
  model.group_colors["G"] = static_cast<int>(cycle.size()) + 1;
  EXPECT_EQ(group_color(std::string("G")), cycle[1]);
  EXPECT_EQ(group_color(std::string(unsorted_group)), std::nullopt);
  EXPECT_EQ(to_float({255, 0, 128, 255}).z, static_cast<float>(128 / 255.0));
}

TEST_F(GroupsTest, FilterRowNamesTheFilterInTheGroupsColours) {
  gui::Group parent;
  build_filter_row(parent, appearance);
  model.add_group(std::string("Alpha"));
  model.add_group(std::string("Beta"));
  const ImVec4 alpha = to_float(*group_color(std::string("Alpha")));
  const ImVec4 text = to_float(text_rgba());
  struct Case {
    std::string search;
    std::string label;
    ImVec4 color;
  };
  const Case cases[] = {
      {"group:alpha", "Showing Alpha", alpha},
      {"GROUP:Alpha volt", "Showing Alpha", alpha},
      {"-group:beta", "Hiding Beta", text},
      {"group:alpha -group:beta -group:unsorted", "Showing Alpha \u00b7 Hiding Beta, Unsorted",
       text},
      {"group:gamma", "Showing gamma", text},
      {"group:alpha group:alpha", "Showing Alpha, Alpha", text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.search);
    bar->value = c.search;
    refresh_filter_row();
    EXPECT_TRUE(filter_row()->show());
    EXPECT_EQ(filter_label()->label(), c.label);
    EXPECT_EQ(filter_label()->color->x, c.color.x);
    EXPECT_EQ(filter_label()->color->y, c.color.y);
  }
  bar->value = "volt group:";
  refresh_filter_row();
  EXPECT_FALSE(filter_row()->show());
}

TEST_F(GroupsTest, WorkspaceStateRoundTripsWithoutMarkingUnsaved) {
  model.add_group(std::string("A"), {files[0]});
  model.add_group(std::string("B"));
  const auto state = model.get_state();
  EXPECT_EQ(state["groups"], nlohmann::ordered_json::array({"A", "B"}));
  EXPECT_EQ(state["view"], "tree");

  core::workspace_state().reset_new();
  model.reset();
  EXPECT_TRUE(model.groups.empty());
  EXPECT_EQ(files[0]->folder, "A");  // files keep their folder
  model.apply_state(nlohmann::ordered_json::parse(
      R"({"groups": ["A", "", 3, "C"], "group_colors": {"A": 2, "3": "x", "C": "0"}})"));
  EXPECT_THAT(model.groups, ElementsAre("A", "3", "C"));
  EXPECT_EQ(model.group_colors, (std::map<std::string, int>{{"A", 2}, {"C", 0}, {"3", 1}}));
  EXPECT_FALSE(core::workspace_state().dirty());
  EXPECT_EQ(stripes().size(), 1u);
}

}  // namespace
}  // namespace trazzo::sidebar
