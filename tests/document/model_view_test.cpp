// The live document's edits of a plot's saved view beside its layout: a cell's legend options,
// a tab's time axis and its grid's ratios, the change each tells and what each refuses.

#include <cmath>
#include <functional>
#include <limits>
#include <string>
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

TEST(ModelView, AGridWithoutRatiosKeepsNoneThroughAResize) {
  Model model;
  const Id tab = model.add_tab(model.add_book({}), {});
  model.set_grid(tab, 3, 2);
  EXPECT_TRUE(model.tab(tab).grid->row_ratios.empty());
  EXPECT_TRUE(model.tab(tab).grid->col_ratios.empty());
}

}  // namespace
}  // namespace trazzo::document
