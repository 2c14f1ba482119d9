// The live document: its layout edits, the change each one tells, what it refuses, and its
// books, tabs and cells as they come and go.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

using test::ModelFixture;

TEST_F(ModelFixture, EachLayoutEditChangesItsValueAndTellsWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Model&, Id tab, Id cell)> edit;
    std::function<bool(const Model&, Id tab, Id cell)> holds;
    Change change;
  };
  const Case cases[] = {
      {"title", [](Model& m, Id, Id c) { m.set_title(c, "Voltages"); },
       [](const Model& m, Id, Id c) { return title_of(m.cell(c)) == "Voltages"; },
       TitleChanged{tab, cell}},
      {"x label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::x, "s"); },
       [](const Model& m, Id, Id c) { return axis_label(m.cell(c), Axis::x) == "s"; },
       AxisLabelChanged{tab, cell, Axis::x}},
      {"y1 label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::y1, "pu"); },
       [](const Model& m, Id, Id c) { return axis_label(m.cell(c), Axis::y1) == "pu"; },
       AxisLabelChanged{tab, cell, Axis::y1}},
      {"y2 label", [](Model& m, Id, Id c) { m.set_axis_label(c, Axis::y2, "A"); },
       [](const Model& m, Id, Id c) { return axis_label(m.cell(c), Axis::y2) == "A"; },
       AxisLabelChanged{tab, cell, Axis::y2}},
      {"legend", [](Model& m, Id, Id c) { m.set_legend_visible(c, false); },
       [](const Model& m, Id, Id c) { return !legend_visible(m.cell(c)); },
       LegendVisibilityChanged{tab, cell}},
      {"tab name", [](Model& m, Id t, Id) { m.rename_tab(t, "Currents"); },
       [](const Model& m, Id t, Id) { return m.tab(t).name == "Currents"; }, TabRenamed{tab}},
      {"grid", [](Model& m, Id t, Id) { m.set_grid(t, 5, 3); },
       [](const Model& m, Id t, Id) {
         return m.tab(t).grid->rows == 5 && m.tab(t).grid->cols == 3;
       },
       GridResized{tab}},
      {"book name", [](Model& m, Id t, Id) { m.rename_book(m.book_of_tab(t), "Feeder"); },
       [](const Model& m, Id t, Id) { return m.book(m.book_of_tab(t)).name == "Feeder"; },
       BookRenamed{book}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    c.edit(model, tab, cell);
    EXPECT_TRUE(c.holds(model, tab, cell));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].index(), c.change.index());
    // The same edit again tells again, so that what shows the record shows it afresh.
    c.edit(model, tab, cell);
    EXPECT_EQ(told.size(), 2u);
  }
  // The other cell kept its own layout.
  EXPECT_EQ(title_of(model.cell(other_cell)), "");
  EXPECT_EQ(axis_label(model.cell(other_cell), Axis::y1), "");
  EXPECT_TRUE(legend_visible(model.cell(other_cell)));
}

TEST_F(ModelFixture, AChangeNamesTheRecordsItTouched) {
  model.set_axis_label(other_cell, Axis::y2, "MW");
  ASSERT_EQ(told.size(), 1u);
  const auto* change = std::get_if<AxisLabelChanged>(&told[0]);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->tab, tab);
  EXPECT_EQ(change->cell, other_cell);
  EXPECT_EQ(change->axis, Axis::y2);
}

TEST_F(ModelFixture, AnEditOfARecordTheModelDoesNotHoldIsRefusedAndTellsNothing) {
  const Markup line{"VerticalLineAnnotation", Json{{"x_position", 1.0}}};
  const Id held = model.add_markup(cell, line);
  const Id plotted = model.add_series(cell, {});
  told.clear();
  const Id unknown = new_id();
  using Kind = UnknownRecord::Kind;
  struct Case {
    const char* name;
    std::function<void()> edit;
    Kind kind;
  };
  const Case cases[] = {
      {"title", [&] { model.set_title(unknown, "T"); }, Kind::cell},
      {"axis label", [&] { model.set_axis_label(unknown, Axis::x, "s"); }, Kind::cell},
      {"legend", [&] { model.set_legend_visible(unknown, false); }, Kind::cell},
      {"tab name", [&] { model.rename_tab(unknown, "N"); }, Kind::tab},
      {"grid", [&] { model.set_grid(unknown, 2, 2); }, Kind::tab},
      {"tab in a book", [&] { model.add_tab(unknown, {}); }, Kind::book},
      {"cell in a tab", [&] { model.add_cell(unknown, {}); }, Kind::tab},
      {"removed book", [&] { model.remove_book(unknown); }, Kind::book},
      {"removed tab", [&] { model.remove_tab(unknown); }, Kind::tab},
      {"removed cell", [&] { model.remove_cell(unknown); }, Kind::cell},
      {"a cell given as a tab", [&] { model.rename_tab(cell, "N"); }, Kind::tab},
      {"book of a tab", [&] { model.book_of_tab(unknown); }, Kind::tab},
      {"book name", [&] { model.rename_book(unknown, "B"); }, Kind::book},
      {"band in no cell", [&] { model.add_band(unknown, {}); }, Kind::cell},
      {"changed band", [&] { model.set_band(unknown, {}); }, Kind::band},
      {"removed band", [&] { model.remove_band(unknown); }, Kind::band},
      {"band lookup", [&] { (void)model.band(unknown); }, Kind::band},
      {"a cell given as a band", [&] { model.remove_band(cell); }, Kind::band},
      {"legend options", [&] { model.set_legend_options(unknown, {}); }, Kind::cell},
      {"time axis", [&] { model.set_time_axis(unknown, true); }, Kind::tab},
      {"ratios", [&] { model.set_grid_ratios(unknown, {1}, {1}); }, Kind::tab},
      {"a tab given as a cell", [&] { model.set_legend_options(tab, {}); }, Kind::cell},
      {"a cell given as a tab's time axis", [&] { model.set_time_axis(cell, true); }, Kind::tab},
      {"file lookup", [&] { (void)model.file(unknown); }, Kind::file},
      {"removed file", [&] { model.remove_file(unknown); }, Kind::file},
      {"removed files", [&] { model.remove_files({unknown}); }, Kind::file},
      {"file data", [&] { model.replace_file_data(unknown, {"V"}); }, Kind::file},
      {"file name", [&] { model.rename_file(unknown, "f.csv"); }, Kind::file},
      {"file folder", [&] { model.set_file_folder(unknown, "G"); }, Kind::file},
      {"file order", [&] { model.order_files({unknown}); }, Kind::file},
      {"a cell given as a file", [&] { model.rename_file(cell, "f.csv"); }, Kind::file},
      {"moved tab", [&] { model.move_tab(unknown, book, 0); }, Kind::tab},
      {"tab moved to no book", [&] { model.move_tab(tab, unknown, 0); }, Kind::book},
      {"moved book", [&] { model.move_book(unknown, 0); }, Kind::book},
      {"markup fields", [&] { model.set_markup_fields(unknown, Json::object()); }, Kind::markup},
      {"removed markup", [&] { model.remove_markup(unknown); }, Kind::markup},
      {"markup lookup", [&] { (void)model.markup(unknown); }, Kind::markup},
      {"cell of markup", [&] { (void)model.cell_of_markup(unknown); }, Kind::markup},
      {"markup added to no cell", [&] { model.add_markup(unknown, line); }, Kind::cell},
      {"a cell given as markup", [&] { model.remove_markup(cell); }, Kind::markup},
      {"markup given as a cell", [&] { model.add_markup(held, line); }, Kind::cell},
      {"series added to no cell", [&] { model.add_series(unknown, {}); }, Kind::cell},
      {"removed series", [&] { model.remove_series(unknown); }, Kind::series},
      {"moved series", [&] { model.move_series(unknown, cell, 0); }, Kind::series},
      {"series moved to no cell", [&] { model.move_series(plotted, unknown, 0); }, Kind::cell},
      {"a cell given as a series", [&] { model.remove_series(cell); }, Kind::series},
      {"series given as a cell", [&] { model.move_series(plotted, plotted, 0); }, Kind::cell},
      {"stored view", [&] { model.store_cell_view(unknown, {}); }, Kind::cell},
      {"a tab given as a cell's view", [&] { model.store_cell_view(tab, {}); }, Kind::cell},
      {"stored book colour", [&] { model.store_book_color(unknown, {}); }, Kind::book},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.edit();
      ADD_FAILURE() << "no error";
    } catch (const UnknownRecord& e) {
      EXPECT_EQ(e.kind(), c.kind);
      EXPECT_NE(std::string(e.what()).find("holds no"), std::string::npos) << e.what();
    }
  }
  EXPECT_TRUE(told.empty());
  EXPECT_EQ(model.document().plot_books.size(), 1u);
  EXPECT_TRUE(model.document().files.empty());
  ASSERT_EQ(model.cell(cell).markup.size(), 1u);
  EXPECT_EQ(model.cell(cell).markup.front().uid, held);
  EXPECT_EQ(model.cell_of_series(plotted), cell);
}

TEST_F(ModelFixture, AGridOutsideItsBoundsIsRefusedAndKeepsTheSize) {
  model.set_grid(tab, 2, 3);
  told.clear();
  const std::pair<int, int> bad[] = {{0, 1}, {1, 0}, {6, 1}, {1, 4}, {-1, -1}};
  for (const auto& [rows, cols] : bad) {
    SCOPED_TRACE(testing::Message() << rows << " x " << cols);
    EXPECT_THROW(model.set_grid(tab, rows, cols), BadGridSize);
  }
  EXPECT_EQ(model.tab(tab).grid->rows, 2);
  EXPECT_EQ(model.tab(tab).grid->cols, 3);
  EXPECT_TRUE(told.empty());
}

TEST_F(ModelFixture, RemovingATabTakesItsCellsAndTellsOnce) {
  model.remove_tab(tab);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TabRemoved>(told[0]));
  EXPECT_FALSE(model.holds_tab(tab));
  EXPECT_FALSE(model.holds_cell(cell));
  EXPECT_FALSE(model.holds_cell(other_cell));
  EXPECT_THROW(model.set_title(cell, "T"), UnknownRecord);
  EXPECT_TRUE(model.book(book).plots->empty());
}

TEST_F(ModelFixture, RemovingABookTakesEverythingBelowIt) {
  const Id second = model.add_book({});
  model.remove_book(book);
  EXPECT_FALSE(model.holds_tab(tab));
  EXPECT_FALSE(model.holds_cell(cell));
  EXPECT_TRUE(model.holds_book(second));
  ASSERT_EQ(model.document().plot_books.size(), 1u);
  EXPECT_EQ(model.document().plot_books[0].uid, second);
}

TEST_F(ModelFixture, ARecordWhoseUidTheModelHoldsIsNotAddedTwice) {
  Tab again;
  again.uid = tab;
  EXPECT_THROW(model.add_tab(book, again), std::invalid_argument);
  Cell twin;
  twin.uid = cell;
  EXPECT_THROW(model.add_cell(tab, twin), std::invalid_argument);
  EXPECT_EQ(model.tab(tab).grid->plots.size(), 2u);
}

TEST_F(ModelFixture, AddingATabWithCellsAndABookWithTabsHoldsEveryRecordBelow) {
  Tab filled;
  filled.grid.emplace().plots.resize(3);
  const Id cell_of_filled = filled.grid->plots[1].uid;
  const Id filled_tab = model.add_tab(book, filled);
  EXPECT_EQ(model.tab_of_cell(cell_of_filled), filled_tab);

  Book full;
  full.plots.emplace(2);
  (*full.plots)[1].grid.emplace().plots.resize(1);
  const Id deep_cell = (*full.plots)[1].grid->plots[0].uid;
  model.add_book(full);
  model.set_title(deep_cell, "deep");
  EXPECT_EQ(title_of(model.document().plot_books.back().plots->at(1).grid->plots[0]), "deep");
}

// Books, tabs and cells added and removed in any order: every edit by uid still lands on its
// own record, wherever the vectors that hold them moved.
TEST(ModelRecords, EditsFindTheirRecordsAfterManyAdditionsAndRemovals) {
  Model model;
  std::vector<Id> books, tabs, cells;
  for (int b = 0; b < 20; ++b) {
    books.push_back(model.add_book({}));
    for (int t = 0; t < 10; ++t) {
      tabs.push_back(model.add_tab(books.back(), {}));
      for (int c = 0; c < 15; ++c) cells.push_back(model.add_cell(tabs.back(), {}));
    }
  }
  // Out of the middle of each level.
  model.remove_book(books[3]);
  model.remove_tab(tabs[55]);
  model.remove_cell(cells[1000]);
  for (Id uid : cells)
    if (model.holds_cell(uid)) model.set_title(uid, std::to_string(uid));
  for (Id uid : tabs)
    if (model.holds_tab(uid)) model.rename_tab(uid, std::to_string(uid));

  std::size_t seen_cells = 0, seen_tabs = 0;
  for (const Book& book : model.document().plot_books)
    for (const Tab& tab : *book.plots) {
      ++seen_tabs;
      EXPECT_EQ(tab.name, std::to_string(tab.uid));
      EXPECT_EQ(model.book_of_tab(tab.uid), book.uid);
      for (const Cell& cell : tab.grid->plots) {
        ++seen_cells;
        EXPECT_EQ(title_of(cell), std::to_string(cell.uid));
        EXPECT_EQ(model.tab_of_cell(cell.uid), tab.uid);
      }
    }
  EXPECT_EQ(seen_tabs, 200u - 10u - 1u);
  EXPECT_EQ(seen_cells, (200u - 10u - 1u) * 15u - 1u);
}

TEST(ModelRecords, ASubscriptionHearsUntilItGoes) {
  Model model;
  int heard = 0;
  const Id tab = model.add_tab(model.add_book({}), {});
  {
    auto subscription = model.subscribe([&](const Change&) { ++heard; });
    model.rename_tab(tab, "A");
  }
  model.rename_tab(tab, "B");
  EXPECT_EQ(heard, 1);
}

}  // namespace
}  // namespace trazzo::document
