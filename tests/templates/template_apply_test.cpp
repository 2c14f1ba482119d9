#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commands/bus.hpp"
#include "core/paths.hpp"
#include "fake_tab.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"
#include "templates/template_apply.hpp"
#include "templates/template_commands.hpp"
#include "templates/template_manager.hpp"

namespace trazzo::templates {

// The tests of this program build plots and windows on the main thread, as the UI thread.
const gui::ScopedUiQueue ui_thread;

namespace {

namespace fs = std::filesystem;
using test::FakeTab;
using Names = std::vector<std::string>;

std::shared_ptr<FakeTab> make_tab() { return std::make_shared<FakeTab>(); }

SubplotConfig cell_at(int row, int col) {
  SubplotConfig c;
  c.position = {row, col};
  return c;
}

std::string last_toast() {
  const auto all = gui::toasts().toasts();
  return all.empty() ? std::string() : all.back()->message;
}

TEST(TemplateDisplay, NameIsCutPast32CharactersAndMarkedWhenModified) {
  struct Case {
    std::optional<std::string> name;
    bool dirty;
    std::string shown;
  };
  const std::string n32(32, 'a'), n33(33, 'b'), n40(40, 'c');
  const Case cases[] = {
      {std::nullopt, false, "New"},
      {"", false, "New"},
      {"", true, "New *"},
      {"Grid", false, "Grid"},
      {n32, false, n32},
      {n33, false, std::string(31, 'b') + "..."},
      {n40, true, std::string(31, 'c') + "... *"},
      {std::string(33, 'x') + "\u00e9", false, std::string(31, 'x') + "..."},
  };
  for (const auto& c : cases) {
    TemplateState state;
    state.current_template_name = c.name;
    state.is_dirty = c.dirty;
    EXPECT_EQ(template_display_text(state), c.shown);
  }
}

TEST(TemplateDisplay, PlotChangesMarkTheTabModified) {
  auto tab = make_tab();
  int refreshed = 0;
  tab->on_display_changed = [&] { ++refreshed; };
  mark_template_dirty(*tab);
  EXPECT_TRUE(tab->state.is_dirty);
  EXPECT_EQ(tab->state.shown_text, "New *");
  EXPECT_EQ(refreshed, 1);
}

TEST(SeriesKey, ColumnFirstThenTextAfterTheFirstDash) {
  EXPECT_EQ(series_key("V_bus", "Case A - bus voltage"), "V_bus");
  EXPECT_EQ(series_key("", "file1 - V_bus"), "V_bus");
  EXPECT_EQ(series_key("", "a - b - c"), "b - c");
  EXPECT_EQ(series_key("", "V_bus"), "V_bus");
  EXPECT_EQ(series_key("", ""), "");
}

TEST(Reconciliation, MembershipKeepsPatternsThePlotAgreesWith) {
  const Names plotted{"Gen1", "Gen2", "Load1"};
  EXPECT_EQ(merge_membership({"Gen*"}, {"Gen1", "Gen2"}, plotted), Names{"Gen*"});
  EXPECT_EQ(merge_membership({"Gen*"}, {"Gen1"}, plotted), Names{"Gen1"});
  EXPECT_EQ(merge_membership({"Gen*"}, {"Gen1", "Gen2", "Load1"}, plotted),
            (Names{"Gen*", "Load1"}));
  EXPECT_EQ(merge_membership({"Bus*"}, {"Gen1"}, plotted), (Names{"Bus*", "Gen1"}));
  EXPECT_EQ(merge_membership({}, {"Gen1", "Gen1", "Load1"}, plotted), (Names{"Gen1", "Load1"}));
  EXPECT_EQ(merge_membership({"gen*"}, {"Gen1", "Gen2"}, plotted), Names{"gen*"});
}

TEST(Reconciliation, TransformsKeepAPatternWhileEveryMatchShowsItsValue) {
  const Names plotted{"Gen1", "Gen2"};
  const Transformation gen{"Gen*", "multiply_y", 2.0};
  auto same = [](const std::vector<Transformation>& a, const std::vector<Transformation>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].series_pattern != b[i].series_pattern || a[i].operation != b[i].operation ||
          a[i].value != b[i].value)
        return false;
    return true;
  };
  EXPECT_TRUE(same(merge_transformations(
                       {gen}, {{"Gen1", "multiply_y", 2.0}, {"Gen2", "multiply_y", 2.0}}, plotted),
                   {gen}));
  EXPECT_TRUE(same(merge_transformations(
                       {gen}, {{"Gen1", "multiply_y", 2.0}, {"Gen2", "multiply_y", 3.0}}, plotted),
                   {{"Gen1", "multiply_y", 2.0}, {"Gen2", "multiply_y", 3.0}}));
  EXPECT_TRUE(same(merge_transformations({gen}, {{"Gen1", "multiply_y", 2.0}}, plotted),
                   {{"Gen1", "multiply_y", 2.0}}));
  EXPECT_TRUE(same(
      merge_transformations(
          {gen}, {{"Gen1", "multiply_y", 2.0}, {"Gen2", "multiply_y", 2.0}, {"Gen1", "add_x", 0.5}},
          plotted),
      {gen, {"Gen1", "add_x", 0.5}}));
  EXPECT_TRUE(
      same(merge_transformations({{"Bus*", "add_y", 1.0}}, {}, plotted), {{"Bus*", "add_y", 1.0}}));
  EXPECT_TRUE(
      same(merge_transformations(
               {gen}, {{"Gen1", "multiply_y", 2.0000001}, {"Gen2", "multiply_y", 2.0}}, plotted),
           {{"Gen1", "multiply_y", 2.0000001}, {"Gen2", "multiply_y", 2.0}}));
}

TEST(ApplyTemplate, GridChangesOnlyWhereItDiffersRowsFirst) {
  auto tab = make_tab();
  tab->set_grid(2, 1);
  auto tmpl = std::make_shared<Template>("t");
  tmpl->grid = {2, 3};
  apply_template_to_plot(*tab, tmpl);
  EXPECT_EQ(tab->grid_calls, (std::vector<std::pair<int, int>>{{0, 3}}));
  tmpl->grid = {3, 1};
  apply_template_to_plot(*tab, tmpl);
  EXPECT_EQ(tab->grid_calls, (std::vector<std::pair<int, int>>{{0, 3}, {3, 0}, {0, 1}}));
  EXPECT_EQ(tab->current_template, tmpl);
}

TEST(ApplyTemplate, CellsFollowTheColumnMajorGridWithTitlesAndAxes) {
  auto tab = make_tab();
  auto tmpl = std::make_shared<Template>("t");
  tmpl->grid = {2, 3};
  auto top = cell_at(0, 2);  // index 4 in a 2-row grid placed column by column
  top.title = "Top right";
  top.x_axis.label = "ignored above the bottom row";
  top.y_axis.label = "Volts";
  top.y_axis.min = -1.0;
  top.y_axis.lock_min = true;
  auto bottom = cell_at(1, 2);  // index 5
  bottom.title = "";
  bottom.x_axis.label = "Seconds";
  bottom.x_axis.max = 10.0;
  bottom.x_axis.lock_max = true;
  bottom.y_axis2.min = 0.0;
  bottom.y_axis2.lock_max = true;
  bottom.y_axis2.label = "MW";
  tmpl->subplots = {top, bottom, cell_at(4, 0)};  // row 4 is outside a 2-row grid
  tab->cell(5).set_label("old title");
  tab->cell(4).axis(plot::AxisSlot::Y1).set_range(0, 5);
  apply_template_to_plot(*tab, tmpl);

  EXPECT_EQ(tab->cell(4).label(), "Top right");
  EXPECT_EQ(tab->cell(4).axis(plot::AxisSlot::X1).label, "");
  const auto& y = tab->cell(4).axis(plot::AxisSlot::Y1);
  EXPECT_EQ(y.label, "Volts");
  EXPECT_EQ(y.min(), -1.0);
  EXPECT_EQ(y.max(), 5.0);
  EXPECT_TRUE(y.lock_min);
  EXPECT_FALSE(y.lock_max);
  EXPECT_EQ(tab->cell(5).label(), "");
  EXPECT_EQ(tab->cell(5).axis(plot::AxisSlot::X1).label, "Seconds");
  EXPECT_EQ(tab->cell(5).axis(plot::AxisSlot::X1).max(), 10.0);
  const auto& y2 = tab->cell(5).axis(plot::AxisSlot::Y2);
  EXPECT_EQ(y2.min(), 0.0);
  EXPECT_TRUE(y2.lock_max);
  EXPECT_EQ(y2.label, "MW");
}

TEST(ApplyTemplate, AMinimumBeyondTheCurrentMaximumKeepsTheAxisSpan) {
  auto tab = make_tab();
  tab->cell(0).axis(plot::AxisSlot::Y1).set_range(0, 2);
  auto tmpl = std::make_shared<Template>("t");
  auto cell = cell_at(0, 0);
  cell.y_axis.min = 10.0;
  tmpl->subplots = {cell};
  apply_template_to_plot(*tab, tmpl);
  EXPECT_EQ(tab->cell(0).axis(plot::AxisSlot::Y1).min(), 10.0);
  EXPECT_EQ(tab->cell(0).axis(plot::AxisSlot::Y1).max(), 12.0);
}

TEST(ApplyTemplate, SeriesTakeTheShapeTheirCellAsksFor) {
  auto tab = make_tab();
  tab->set_grid(2, 1);
  tab->add_series(0, "Voltage", SeriesType::Line);
  tab->add_series(0, "voltage", SeriesType::Scatter, true, {2, 1, 0, 1, 1, 0});
  tab->add_series(0, "Both");
  tab->add_series(1, "Voltage", SeriesType::Line);
  tab->add_series(7, "Hidden", SeriesType::Stairs, true);  // a cell no entry describes
  auto tmpl = std::make_shared<Template>("t");
  tmpl->grid = {2, 1};
  auto first = cell_at(0, 0);
  first.series_names = {"V*", "Both"};
  first.scatter_series = {"Both"};
  first.stairs_series = {"V*", "Both"};
  first.y2_series = {"V*"};
  first.transformations = {
      {"V*", "multiply_y", 2.0}, {"V*", "multiply_y", 3.0}, {"Voltage", "divide_x", 4.0}};
  tmpl->subplots = {first};
  apply_template_to_plot(*tab, tmpl);

  const auto& v = tab->at(0, 0);
  EXPECT_EQ(v.kind, SeriesType::Stairs);
  EXPECT_TRUE(v.y2);
  EXPECT_EQ(v.factors, (TransformValues{1, 4, 0, 3, 1, 0}));
  const auto& lower = tab->at(0, 1);  // "V*" is case-sensitive here
  EXPECT_EQ(lower.kind, SeriesType::Line);
  EXPECT_FALSE(lower.y2);
  EXPECT_EQ(lower.factors, TransformValues{});
  EXPECT_EQ(tab->at(0, 2).kind, SeriesType::Scatter);  // scatter wins over stairs
  EXPECT_EQ(tab->at(1, 0).kind, SeriesType::Line);     // same column, other cell
  EXPECT_EQ(tab->at(7, 0).kind, SeriesType::Line);
  EXPECT_FALSE(tab->at(7, 0).y2);
  EXPECT_EQ(tab->content_notifications, 15);
  // Axis, factors, then kind; a series already in shape is not touched.
  EXPECT_EQ(tab->journal,
            (Names{"y2 Voltage", "factors Voltage", "kind Voltage", "y2 voltage", "factors voltage",
                   "kind voltage", "kind Both", "y2 Hidden", "kind Hidden"}));
  tab->journal.clear();
  apply_template_to_plot(*tab, tmpl);
  EXPECT_TRUE(tab->journal.empty());
}

// The rules a cell's patterns are read into once give every key the shape the patterns ask for:
// an equal key or a case-sensitive wildcard match.
TEST(SeriesShapes, PatternsReadOnceShapeEveryKeyAsTheirRuleSays) {
  struct Case {
    std::string pattern;
    std::string key;
    bool matched;
  };
  const std::vector<Case> cases = {
      {"V*", "Voltage", true},
      {"V*", "voltage", false},  // letter case counts
      {"a[1]", "a[1]", true},    // equal, though the set says no
      {"a[1]", "a1", true},
      {"?", "", false},
      {"", "", true},
      {"*", "", true},
      {"[!ab]*", "c3", true},
      {"[!ab]*", "a3", false},
      {"[a-c]?", "b7", true},
      {"[x*", "[xyz", true},
      {"a/b*", "a\\b1", false},
      {"a/b*", "a/b1", true},
      {"**a**", "bab", true},
      {"*?*?*", "a", false},
      {std::string(200000, '*') + "1?/V", "Bus17/V", true},
      {std::string(200000, '*') + "1?/V", "Bus27/V", false},
  };
  for (const Case& c : cases) {
    SubplotConfig cell = cell_at(0, 0);
    cell.y2_series = {c.pattern};
    cell.stairs_series = {c.pattern};
    cell.transformations = {{c.pattern, "multiply_y", 2.0},
                            {c.pattern, "add_x", 5.0},
                            {c.pattern, "no_such_factor", 9.0},
                            {c.pattern, "multiply_y", 3.0}};  // a later factor wins
    const SeriesShapeRules rules(&cell);
    const SeriesShape shape = rules.shape(c.key);
    const std::string what = c.pattern.substr(0, 20) + " / " + c.key;
    EXPECT_EQ(SeriesPattern(c.pattern).matches(c.key), c.matched) << what;
    EXPECT_EQ(shape.y2, c.matched) << what;
    EXPECT_EQ(shape.kind, c.matched ? SeriesType::Stairs : SeriesType::Line) << what;
    EXPECT_EQ(shape.factors, (c.matched ? TransformValues{1, 1, 5, 3, 1, 0} : TransformValues{}))
        << what;
    cell.scatter_series = {c.pattern};  // scatter wins over stairs
    EXPECT_EQ(SeriesShapeRules(&cell).shape(c.key).kind,
              c.matched ? SeriesType::Scatter : SeriesType::Line)
        << what;
  }
}

TEST(SeriesShapes, AWholeTemplateReadsEachCellOnceAndLeavesCellsItDoesNotDescribe) {
  auto tmpl = std::make_shared<Template>("t");
  tmpl->grid = {2, 1};
  auto second = cell_at(1, 0);
  second.y2_series = {"P*"};
  second.scatter_series = {"Q"};
  tmpl->subplots = {second};
  TemplateShapes shapes(tmpl);
  EXPECT_TRUE(shapes.shape(1, "P1").y2);
  EXPECT_EQ(shapes.shape(1, "Q").kind, SeriesType::Scatter);
  EXPECT_FALSE(shapes.shape(1, "Q").y2);
  EXPECT_FALSE(shapes.shape(0, "P1").y2);  // the first cell is not described
  EXPECT_FALSE(shapes.shape(-1, "P1").y2);
  TemplateShapes none(nullptr);
  const SeriesShape plain = none.shape(1, "P1");
  EXPECT_FALSE(plain.y2);
  EXPECT_EQ(plain.kind, SeriesType::Line);
  EXPECT_EQ(plain.factors, TransformValues{});
}

TEST(ApplyTemplate, ASeriesThatFailsIsLoggedAndTheRestGoOn) {
  auto tab = make_tab();
  tab->add_series(0, "Bad", SeriesType::Line, true);
  tab->add_series(0, "Good", SeriesType::Scatter);
  tab->failing_key = "Bad";
  ::trazzo::test::LogCapture log("TEMPLATE");
  apply_template_to_plot(*tab, std::make_shared<Template>("t"));
  EXPECT_EQ(tab->at(0, 1).kind, SeriesType::Line);
  EXPECT_TRUE(tab->at(0, 0).y2);
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line == "warning Could not apply template patterns to 'Bad': axis refused";
  EXPECT_TRUE(logged);
}

TEST(CaptureTemplate, ShownCellsWithLiteralNamesKindsAxesAndFactors) {
  auto tab = make_tab();
  tab->set_grid(2, 2);
  tab->add_series(0, "Ia", SeriesType::Scatter, true, {2, 1, 0, 1, 1, 5});
  tab->add_series(0, "Ia", SeriesType::Line, false, {1, 1, 0, 1.0000001, 1, 0});
  tab->add_series(0, "");
  tab->add_series(3, "Ib", SeriesType::Stairs);
  tab->add_series(4, "Hidden");
  tab->cell(0).set_label("   ");
  tab->cell(1).set_label("Currents");
  auto& x = tab->cell(0).axis(plot::AxisSlot::X1);
  x.set_range(2, 8);
  x.lock_min = true;
  tab->cell(0).axis(plot::AxisSlot::Y1).label = "  ";
  tab->cell(0).axis(plot::AxisSlot::Y2).label = "  ";

  const Template t = create_template_from_plot(*tab, "name", "desc");
  EXPECT_EQ(t.grid.rows, 2);
  EXPECT_EQ(t.grid.cols, 2);
  ASSERT_EQ(t.subplots.size(), 4u);
  const std::pair<int, int> positions[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(t.subplots[i].position, positions[i]);
  const auto& c0 = t.subplots[0];
  EXPECT_EQ(c0.title, "");
  EXPECT_EQ(c0.series_names, Names{"Ia"});
  EXPECT_EQ(c0.scatter_series, Names{"Ia"});
  EXPECT_EQ(c0.y2_series, Names{"Ia"});
  ASSERT_EQ(c0.transformations.size(), 3u);
  EXPECT_EQ(c0.transformations[0].operation, "multiply_x");
  EXPECT_EQ(c0.transformations[1].operation, "add_y");
  EXPECT_EQ(c0.transformations[2].value, 1.0000001);
  EXPECT_FALSE(c0.x_axis.auto_);
  EXPECT_EQ(c0.x_axis.min, 2.0);
  EXPECT_FALSE(c0.x_axis.max.has_value());
  EXPECT_EQ(c0.y_axis.label, "");
  EXPECT_EQ(c0.y_axis2.label, "  ");
  EXPECT_TRUE(c0.y_axis.auto_);
  EXPECT_EQ(t.subplots[1].title, "Currents");
  EXPECT_EQ(t.subplots[3].stairs_series, Names{"Ib"});
}

TEST(CaptureTemplate, DerivingKeepsTheLoadedPatternsThePlotStillAgreesWith) {
  auto tab = make_tab();
  tab->add_series(0, "India", SeriesType::Scatter, false, {1, 1, 0, 2, 1, 0});
  tab->add_series(0, "Indonesia", SeriesType::Scatter, false, {1, 1, 0, 2, 1, 0});
  tab->add_series(0, "Japan");
  auto loaded = std::make_shared<Template>("Loaded");
  loaded->description = "from file";
  auto entry = cell_at(0, 0);
  entry.series_names = {"india*", "I*", "Chile"};
  entry.scatter_series = {"I*"};
  entry.transformations = {{"I*", "multiply_y", 2.0}};
  loaded->subplots = {entry, cell_at(1, 0)};
  tab->current_template = loaded;

  Template t = derive_template_from_plot(*tab);
  EXPECT_EQ(t.name, "Loaded");
  EXPECT_EQ(t.description, "from file");
  ASSERT_EQ(t.subplots.size(), 1u);  // the loaded (1, 0) is no shown cell
  EXPECT_EQ(t.subplots[0].series_names, (Names{"india*", "I*", "Chile", "Japan"}));
  EXPECT_EQ(t.subplots[0].scatter_series, Names{"I*"});
  ASSERT_EQ(t.subplots[0].transformations.size(), 1u);
  EXPECT_EQ(t.subplots[0].transformations[0].series_pattern, "I*");

  tab->at(0, 1).kind = SeriesType::Line;
  tab->at(0, 1).factors.y_mult = 3.0;
  t = derive_template_from_plot(*tab, "Saved", "");
  EXPECT_EQ(t.name, "Saved");
  EXPECT_EQ(t.subplots[0].scatter_series, Names{"India"});
  ASSERT_EQ(t.subplots[0].transformations.size(), 2u);
  EXPECT_EQ(t.subplots[0].transformations[1].series_pattern, "Indonesia");
  EXPECT_EQ(t.subplots[0].transformations[1].value, 3.0);

  tab->current_template = nullptr;
  EXPECT_EQ(derive_template_from_plot(*tab).name, "New Template");
}

class TemplateFilesTest : public ::testing::Test {
 protected:
  fs::path dir() const { return template_manager().template_dir(); }
  void TearDown() override { commands::bus().set_workspace_marker({}); }
};

TEST_F(TemplateFilesTest, CaptureSaveLoadApplyRoundTrip) {
  auto source = make_tab();
  source->set_grid(2, 2);
  source->add_series(0, "Va", SeriesType::Stairs, true, {1, 1, 0.5, 1, 1, 0});
  source->add_series(2, "Ib", SeriesType::Scatter);
  source->at(2, 0).colour = "#1a2b3c";
  source->cell(2).set_label("Currents");
  auto& y = source->cell(2).axis(plot::AxisSlot::Y1);
  y.set_range(-3, 3);
  y.lock_min = y.lock_max = true;
  y.label = "kA";
  const std::string path = (dir() / "Round trip").string();
  save_tab_as_template(*source, path);
  EXPECT_EQ(source->state.current_template_name, "Round trip");
  EXPECT_EQ(source->state.current_template_path, path + ".yaml");
  EXPECT_EQ(template_manager().get_recent_templates().front(), path + ".yaml");

  auto target = make_tab();
  target->add_series(0, "Va");
  target->add_series(2, "Ib", SeriesType::Line, true, {3, 1, 0, 1, 1, 0});
  load_template_from_file(*target, path + ".yaml");
  const Template a = create_template_from_plot(*source, "x", "");
  const Template b = create_template_from_plot(*target, "x", "");
  EXPECT_EQ(TemplateManager::template_to_dict(a)["subplots"],
            TemplateManager::template_to_dict(b)["subplots"]);
  EXPECT_EQ(target->rows(), 2);
  EXPECT_EQ(target->cell(2).axis(plot::AxisSlot::Y1).min(), -3.0);
  EXPECT_EQ(target->at(2, 0).colour, "#1a2b3c");
  EXPECT_FALSE(target->at(0, 0).colour);
}

TEST_F(TemplateFilesTest, ApplyCommandIsOneUndoStepAndUndoRestoresTheTab) {
  Template saved("Two rows");
  saved.grid = {2, 1};
  auto entry = cell_at(1, 0);
  entry.title = "Lower";
  entry.scatter_series = {"Va"};
  saved.subplots = {entry};
  const std::string path = template_manager().save_template(saved, "two_rows.yaml");

  auto tab = make_tab();
  tab->add_series(1, "Va");
  tab->cell(1).set_label("before");
  tab->state.current_template_name = "Older";
  tab->state.is_dirty = true;
  document::Model model;
  const test::ShownFromRecord shown(*tab, model);
  auto command = tab_command<ApplyTemplateCommand>(tab, path);
  EXPECT_EQ(command->label(), "Apply Template 'two_rows'");
  commands::bus().dispatch(command);
  EXPECT_EQ(tab->rows(), 2);
  EXPECT_EQ(tab->cell(1).label(), "Lower");
  EXPECT_EQ(tab->at(1, 0).kind, SeriesType::Scatter);
  EXPECT_EQ(tab->state.shown_text, "two_rows");
  EXPECT_EQ(commands::bus().undo_label(tab->history_tab()), "Apply Template 'two_rows'");

  ASSERT_TRUE(commands::bus().undo(tab->history_tab()));
  EXPECT_EQ(tab->rows(), 1);
  EXPECT_EQ(tab->cell(1).label(), "before");
  EXPECT_EQ(tab->at(1, 0).kind, SeriesType::Line);
  EXPECT_EQ(tab->current_template, nullptr);
  EXPECT_EQ(tab->state.shown_text, "Older *");
  ASSERT_TRUE(commands::bus().redo(tab->history_tab()));
  EXPECT_EQ(tab->cell(1).label(), "Lower");
}

TEST_F(TemplateFilesTest, BadTemplateFilesGiveAToastAndChangeNothing) {
  std::ofstream(dir() / "broken.yaml") << "grid: [unclosed\n";
  std::ofstream(dir() / "not_template.yaml") << "- just\n- a list\n";
  struct Case {
    std::string file;
    std::string toast_start;
  };
  const Case cases[] = {
      {"missing.yaml", "Failed to load template: missing.yaml \u2014 "},
      {"broken.yaml", "Failed to load template: broken.yaml \u2014 "},
      {"not_template.yaml",
       "Failed to load template: not_template.yaml \u2014 Not a valid trazzo template file"},
  };
  for (const auto& c : cases) {
    auto tab = make_tab();
    tab->add_series(0, "Va", SeriesType::Scatter);
    tab->state.current_template_name = "Kept";
    const auto recent = template_manager().get_recent_templates();
    const std::string path = (dir() / c.file).string();
    document::Model model;
    const test::ShownFromRecord shown(*tab, model);
    EXPECT_THROW(commands::bus().dispatch(tab_command<ApplyTemplateCommand>(tab, path)),
                 std::exception);
    EXPECT_EQ(last_toast().rfind(c.toast_start, 0), 0u) << last_toast();
    EXPECT_EQ(tab->at(0, 0).kind, SeriesType::Scatter);
    EXPECT_EQ(tab->state.current_template_name, "Kept");
    EXPECT_FALSE(commands::bus().undo_label(tab->history_tab()).has_value());
    EXPECT_EQ(template_manager().get_recent_templates(), recent);
  }
  EXPECT_THROW(tab_command<ApplyTemplateCommand>(make_tab(), std::nullopt), commands::CommandError);
}

TEST_F(TemplateFilesTest, ClearCommandDropsTheTemplateAndUnlocksAxes) {
  auto tab = make_tab();
  tab->current_template = std::make_shared<Template>("t");
  tab->state.current_template_name = "t";
  tab->cell(3).axis(plot::AxisSlot::Y2).lock_min = true;
  document::Model model;
  const test::ShownFromRecord shown(*tab, model);
  commands::bus().dispatch(tab_command<ClearTemplateCommand>(tab));
  EXPECT_EQ(tab->current_template, nullptr);
  EXPECT_EQ(tab->state.shown_text, "New");
  EXPECT_FALSE(tab->cell(3).axis(plot::AxisSlot::Y2).lock_min);
  commands::bus().undo(tab->history_tab());
  EXPECT_EQ(tab->state.current_template_name, "t");
  EXPECT_TRUE(tab->cell(3).axis(plot::AxisSlot::Y2).lock_min);
}

TEST_F(TemplateFilesTest, SavePathsSettleTheirExtensionAndNamesAreAtMost64Characters) {
  const std::pair<std::string, std::string> paths[] = {
      {"/t/a", "/t/a.yaml"},     {"/t/a.yml", "/t/a.yml"},    {"/t/a.YAML", "/t/a.YAML"},
      {"/t/a.txt", "/t/a.yaml"}, {"/t/a.b.c", "/t/a.b.yaml"},
  };
  for (const auto& [chosen, settled] : paths) EXPECT_EQ(settle_template_path(chosen), settled);

  auto tab = make_tab();
  tab->state.is_dirty = true;
  save_tab_as_template(*tab, (dir() / std::string(65, 'n')).string());
  EXPECT_EQ(last_toast(), "Template name is too long (max 64 characters)");
  EXPECT_FALSE(fs::exists(dir() / (std::string(65, 'n') + ".yaml")));
  EXPECT_TRUE(tab->state.is_dirty);
  save_tab_as_template(*tab, (dir() / std::string(64, 'n')).string());
  EXPECT_TRUE(fs::exists(dir() / (std::string(64, 'n') + ".yaml")));
  EXPECT_FALSE(tab->state.is_dirty);
  EXPECT_EQ(tab->current_template, nullptr);  // saving does not apply
}

TEST(TemplateDrops, ColumnsGoToTheCellsWhosePatternsSelectThem) {
  Template t("t");
  t.grid = {2, 2};
  auto a = cell_at(0, 0);
  a.series_names = {"V*", "Ia"};
  auto b = cell_at(0, 1);  // index 2
  b.series_names = {"Ia", "Vrms"};
  t.subplots = {a, b};
  const auto targets = template_column_targets(t, {"Va", "Vb", "Ia", "Vrms", "P"});
  const std::vector<std::pair<int, std::string>> expected{{0, "Va"}, {0, "Vb"}, {0, "Vrms"},
                                                          {0, "Ia"}, {2, "Ia"}, {2, "Vrms"}};
  EXPECT_EQ(targets, expected);
}

TEST(TemplateDrops, NamesThatSelectNoColumnAreCountedUnmatchedPerCell) {
  const struct {
    std::vector<std::string> names;
    std::vector<std::string> columns;
    std::size_t unmatched;
  } cases[] = {
      {{"Ia*", "Vb"}, {"Ia_A", "Ia_B", "Vc"}, 1},  // Vb selects nothing
      {{"Ia", "Ia_A"}, {"Ia_A", "Ia_B"}, 0},       // Ia selects by substring
      {{"Vc", "Vc"}, {"Vc"}, 1},                   // a name twice matches once
      {{}, {"Vc"}, 0},
  };
  for (const auto& c : cases) {
    Template t("t");
    t.grid = {1, 1};
    auto cell = cell_at(0, 0);
    cell.series_names = c.names;
    t.subplots = {cell};
    EXPECT_EQ(template_unmatched_names(t, c.columns), c.unmatched)
        << ::testing::PrintToString(c.names);
  }
}

TEST(TemplateDrops, FilesNeedATemplateNameOrPlottedSeries) {
  auto tab = make_tab();
  EXPECT_FALSE(apply_template_to_dropped_files(*tab, nullptr));
  EXPECT_EQ(last_toast(), "Load a template on this plot first");
  tab->state.current_template_name = "";
  EXPECT_FALSE(apply_template_to_dropped_files(*tab, nullptr));
  tab->add_series(14, "in a hidden cell");
  EXPECT_TRUE(apply_template_to_dropped_files(*tab, nullptr));
  tab->cell_series[14].clear();
  tab->state.current_template_name = "T";
  EXPECT_TRUE(apply_template_to_dropped_files(*tab, nullptr));
  EXPECT_EQ(tab->file_drops, 2);
}

}  // namespace
}  // namespace trazzo::templates
