// The live document's edits of a plot's saved view beside its layout: a cell's legend options,
// a tab's time axis, its grid's ratios and a cell's stored view, the change each tells and what
// each refuses.

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

using Ratios = std::vector<double>;

// A model with one book holding one 2 x 3 tab of two cells, and every change it told.
struct ViewFixture : test::ModelFixture {
  void SetUp() override {
    model.set_grid(tab, 2, 3);
    told.clear();
  }
  const Grid& grid() const { return *model.tab(tab).grid; }
};

TEST_F(ViewFixture, EachViewEditChangesItsValueAndTellsWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Model&)> edit;
    std::function<bool(const Model&)> holds;
    Change change;
  };
  const LegendOptions options{9, true, true, true};
  const Case cases[] = {
      {"legend options", [&](Model& m) { m.set_legend_options(cell, options); },
       [&](const Model& m) { return legend_options(m.cell(cell)) == options; },
       LegendOptionsChanged{tab, cell}},
      {"time axis on", [&](Model& m) { m.set_time_axis(tab, true); },
       [&](const Model& m) { return time_axis_on(m.tab(tab)); }, TimeAxisChanged{tab}},
      {"time axis off", [&](Model& m) { m.set_time_axis(tab, false); },
       [&](const Model& m) {
         return !time_axis_on(m.tab(tab)) && m.tab(tab).grid->time_series_enabled == false;
       },
       TimeAxisChanged{tab}},
      {"grid ratios",
       [&](Model& m) {
         m.set_grid_ratios(tab, {2, 1}, {1, 0.5, 3});
       },
       [&](const Model& m) {
         return m.tab(tab).grid->row_ratios == Ratios{2, 1} &&
                m.tab(tab).grid->col_ratios == Ratios{1, 0.5, 3};
       },
       GridRatiosChanged{tab}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.edit(model);
    EXPECT_TRUE(c.holds(model));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].index(), c.change.index());
    c.edit(model);
    EXPECT_EQ(told.size(), 2u);
  }
  // The options leave whether the legend shows alone, and the other cell its own options.
  EXPECT_TRUE(legend_visible(model.cell(cell)));
  EXPECT_EQ(legend_options(model.cell(other_cell)), LegendOptions{});
  EXPECT_EQ(grid().rows, 2);
  EXPECT_EQ(grid().cols, 3);
}

TEST_F(ViewFixture, LegendOptionsKeepAHiddenLegendHidden) {
  model.set_legend_visible(cell, false);
  model.set_legend_options(cell, {4, false, true, false});
  EXPECT_FALSE(legend_visible(model.cell(cell)));
  EXPECT_EQ(legend_options(model.cell(cell)), (LegendOptions{4, false, true, false}));
  const auto* change = std::get_if<LegendOptionsChanged>(&told.back());
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->tab, tab);
  EXPECT_EQ(change->cell, cell);
}

TEST_F(ViewFixture, ARecordThatNeverSetItsViewReadsTheDefaults) {
  EXPECT_FALSE(time_axis_on(model.tab(tab)));
  EXPECT_EQ(legend_options(model.cell(cell)), LegendOptions{});
  EXPECT_FALSE(time_axis_on(Tab{}));  // not even a grid
}

TEST_F(ViewFixture, RatiosThatDoNotFitTheGridAreRefusedAndKeepTheRatios) {
  model.set_grid_ratios(tab, {1, 2}, {1, 1, 1});
  told.clear();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Ratios rows, cols;
  };
  const Case cases[] = {
      {"too few rows", {1}, {1, 1, 1}},
      {"too many columns", {1, 1}, {1, 1, 1, 1}},
      {"none", {}, {}},
      {"zero", {0, 1}, {1, 1, 1}},
      {"negative", {1, 1}, {1, -2, 1}},
      {"not a number", {nan, 1}, {1, 1, 1}},
      {"infinite", {1, 1}, {1, 1, inf}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      model.set_grid_ratios(tab, c.rows, c.cols);
      ADD_FAILURE() << "no error";
    } catch (const BadGridRatios& e) {
      EXPECT_NE(std::string(e.what()).find("grid"), std::string::npos) << e.what();
    }
  }
  EXPECT_EQ(grid().row_ratios, (Ratios{1, 2}));
  EXPECT_EQ(grid().col_ratios, (Ratios{1, 1, 1}));
  EXPECT_TRUE(told.empty());
}

TEST_F(ViewFixture, AResizeKeepsTheRatiosOfWhatStaysAndGivesNewRowsAndColumnsOne) {
  model.set_grid_ratios(tab, {2, 3}, {4, 5, 6});
  struct Step {
    int rows, cols;
    Ratios row_ratios, col_ratios;
  };
  const Step steps[] = {
      {1, 2, {2}, {4, 5}},
      {3, 3, {2, 1, 1}, {4, 5, 1}},
      {3, 1, {2, 1, 1}, {4}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.rows << " x " << s.cols);
    model.set_grid(tab, s.rows, s.cols);
    EXPECT_EQ(grid().row_ratios, s.row_ratios);
    EXPECT_EQ(grid().col_ratios, s.col_ratios);
  }
}

// Storing a cell's view: its limits, and the places of the windows that are up, with the
// results table's `visible` as the record held it.
TEST(ModelView, AStoredViewHoldsTheLimitsAndThePlacesOfTheWindowsThatAreUp) {
  const Json table_place = {{"fx", 0.25}, {"fy", 0.5},       {"x", 40},
                            {"y", 60},    {"visible", true}, {"logical", true}};
  const Json spectrum_place = {{"docked", true}, {"logical", true}};
  const AxisLimits zoomed{2.5, 7.5, -1, 1, std::pair{0.0, 50.0}};
  using Before = std::function<void(Model&, Id cell)>;
  const Before nothing = [](Model&, Id) {};
  const Before configured = [](Model& m, Id cell) {
    m.configure_module(cell, {{"module_type", "fft"}, {"module_active", true}});
  };
  const auto shown = [](bool on) -> Before {
    return [on](Model& m, Id cell) { m.show_results_table(cell, on); };
  };
  struct Case {
    const char* name;
    Before before;  // what the record held
    Model::CellView view;
    std::optional<Json> results_table, spectrum;  // what the record holds after
    bool has_module;
  };
  const Case cases[] = {
      {"no module, no window", nothing, {zoomed, {}, {}}, {}, {}, false},
      {"a module without a table", configured, {zoomed, {}, {}}, {}, {}, true},
      {"a table up", shown(true), {zoomed, table_place, {}}, table_place, {}, true},
      {"a table that shows but is not up yet",
       shown(true),
       {zoomed, {}, {}},
       Json{{"visible", true}},
       {},
       true},
      {"a hidden table keeps its flag",
       shown(false),
       {zoomed, table_place, {}},
       Json{{"fx", 0.25}, {"fy", 0.5}, {"x", 40}, {"y", 60}, {"visible", false}, {"logical", true}},
       {},
       true},
      {"a spectrum up", configured, {zoomed, {}, spectrum_place}, {}, spectrum_place, true},
      {"a place dropped once its window went",
       [&](Model& m, Id cell) {
         m.show_results_table(cell, true);
         m.store_cell_view(cell, {zoomed, table_place, spectrum_place});
       },
       {zoomed, {}, {}},
       Json{{"visible", true}},
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model model;
    std::vector<Change> heard;
    auto hearing = model.subscribe([&](const Change& change) { heard.push_back(change); });
    const Id tab = model.add_tab(model.add_book({}), {});
    const Id cell = model.add_cell(tab, {});
    c.before(model, cell);
    const Json settings = module_settings(model.cell(cell));
    heard.clear();
    model.store_cell_view(cell, c.view);
    const Cell& held = model.cell(cell);
    ASSERT_TRUE(held.axis_limits);
    EXPECT_EQ(held.axis_limits->x_min, 2.5);
    EXPECT_EQ(held.axis_limits->x_max, 7.5);
    EXPECT_EQ(held.axis_limits->y2, (std::pair{0.0, 50.0}));
    ASSERT_EQ(held.module.has_value(), c.has_module);
    if (held.module) {
      EXPECT_EQ(held.module->results_table, c.results_table);
      EXPECT_EQ(held.module->spectrum, c.spectrum);
    }
    EXPECT_EQ(module_settings(held), settings);
    ASSERT_EQ(heard.size(), 1u);
    const auto* change = std::get_if<CellViewStored>(&heard[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->tab, tab);
    EXPECT_EQ(change->cell, cell);
  }
}

TEST_F(ViewFixture, AViewWithoutASecondAxisStoresNoneAndAPlaceThatIsNoMappingIsRefused) {
  model.store_cell_view(cell, {AxisLimits{0, 1, 0, 1, std::pair{0.0, 2.0}}, {}, {}});
  model.store_cell_view(cell, {AxisLimits{-5, 5, -2, 2, std::nullopt}, {}, {}});
  EXPECT_FALSE(model.cell(cell).axis_limits->y2);
  EXPECT_EQ(model.cell(cell).axis_limits->x_min, -5);
  model.store_cell_view(cell, {std::nullopt, {}, {}});  // the limits the record holds kept
  EXPECT_EQ(model.cell(cell).axis_limits->x_min, -5);
  told.clear();
  for (const Json& bad : {Json::array({1, 2}), Json("docked"), Json(3)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(model.store_cell_view(cell, {AxisLimits{9, 10, 9, 10, std::nullopt}, bad, {}}),
                 BadModuleSettings);
    EXPECT_THROW(model.store_cell_view(cell, {AxisLimits{9, 10, 9, 10, std::nullopt}, {}, bad}),
                 BadModuleSettings);
  }
  EXPECT_EQ(model.cell(cell).axis_limits->x_min, -5);
  EXPECT_FALSE(model.cell(cell).module);
  EXPECT_TRUE(told.empty());
}

TEST_F(ViewFixture, AStoredBookColourIsTheBooksAndTellsWhichBook) {
  using Color = std::vector<double>;
  for (const Color& color : {Color{0.5, 0.25, 1, 1}, Color{}}) {
    told.clear();
    model.store_book_color(book, color);
    EXPECT_EQ(model.book(book).color, color);
    ASSERT_EQ(told.size(), 1u);
    const auto* change = std::get_if<BookColorStored>(&told[0]);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->book, book);
  }
}

TEST(ModelView, AGridWithoutRatiosKeepsNoneThroughAResize) {
  Model model;
  const Id tab = model.add_tab(model.add_book({}), {});
  model.set_grid(tab, 3, 2);
  EXPECT_TRUE(model.tab(tab).grid->row_ratios.empty());
  EXPECT_TRUE(model.tab(tab).grid->col_ratios.empty());
}

}  // namespace
}  // namespace trazzo::document
