// What a save writes of a tab's cells. The free text labels of a cell: the user's texts stay
// wherever they stand, also level with a line or at a text point's place; a label that is a
// line's or a point's own (the text it labels itself with, at its place), as older files wrote
// those, is left out. The cells: one the grid does not show is written only while it holds more
// than a new cell, its view aside.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "document/markup_kinds.hpp"
#include "document/saved_records.hpp"
#include "model_fixture.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/tab_document.hpp"

namespace trazzo::document {
namespace {

Markup label(double x, double y, const std::string& text) {
  return {std::string(free_label_kind), Json{{"x", x}, {"y", y}, {"text", text}}};
}

const Markup vline{std::string(vline_kind), Json{{"x_position", 0.5}}};
const Markup hline{std::string(hline_kind), Json{{"y_position", 0.5}, {"y_axis", "Y1"}}};
const Markup linked{std::string(linked_vline_kind),
                    Json{{"x_position", 2.0}, {"shared_line_id", "linked_vline_1"}}};
const Markup point{std::string(text_point_kind), Json{{"x", 1.0}, {"y", 4.0}, {"text", "Peak"}}};

struct Case {
  const char* what;
  Markup item;
  Markup label;
  bool written;
};

const Case cases[] = {
    {"a text level with a vertical line", vline, label(0.5, 0.8, "fault inception"), true},
    {"a text level with a horizontal line", hline, label(0.2, 0.5, "half level"), true},
    {"a vertical line's value label", vline, label(0.5, 0.8, "0.800"), false},
    {"its value with other decimals", vline, label(0.5004, 0.8, "0.8"), false},
    {"another value level with it", vline, label(0.5, 0.8, "0.900"), true},
    {"a horizontal line's crossing label", hline, label(0.2, 0.5, "t=0.200s"), false},
    {"a crossing label's text away from the line", hline, label(0.2, 0.7, "t=0.200s"), true},
    {"a crossing label on a time axis", hline, label(1709643909.123, 0.5, "1:05:09.123pm"), false},
    {"one with its date", hline, label(1709643909.5, 0.5, "2024-03-05 1:05:09pm"), false},
    {"another time level with it", hline, label(1709643909.5, 0.5, "1:05:10pm"), true},
    {"a linked line's value label", linked, label(2.0, -1.25, "-1.25"), false},
    {"a text point's own label", point, label(1.0, 4.0, "Peak"), false},
    {"another text at a text point", point, label(1.0, 4.0, "fault inception"), true},
    {"a text point's text away from it", point, label(1.0, 4.5, "Peak"), true},
};

using SavedRecords = test::ModelFixture;

// The program's save of the live document (saved_books), which the window-less tool runs too.
TEST_F(SavedRecords, KeepsTheUsersTextsAndLeavesOutAnItemsOwnLabel) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Id held = model.add_cell(tab, {});
    model.add_markup(held, c.item);
    model.add_markup(held, c.label);
    const std::vector<Book> saved = saved_books(model, {});
    const std::vector<Markup>& markup = saved.at(0).plots->at(0).grid->plots.back().markup;
    ASSERT_EQ(markup.size(), c.written ? 2u : 1u);
    if (c.written) {
      EXPECT_EQ(markup.front().fields, c.label.fields);
    }
    EXPECT_EQ(markup.back().kind, c.item.kind);
    model.remove_cell(held);
  }
}

// A drop fits the X axis of its cell and every cell of the tab follows that range, those the
// 1 x 1 grid does not show too: a hidden cell that holds nothing else is left out; one the user
// filled, titled or zoomed on Y while the grid showed it is written with its view.
TEST_F(SavedRecords, ACellTheGridDoesNotShowIsWrittenOnlyForWhatItHoldsBeyondItsXRange) {
  Tab held;
  Grid& grid = held.grid.emplace();
  for (int index : {0, 1, 2, 3, 4}) {
    Cell cell = plotting::made_cell_record(index);
    cell.axis_limits->x_min = -5.0;
    cell.axis_limits->x_max = 99.5;
    grid.plots.push_back(std::move(cell));
  }
  grid.plots[0].series.emplace_back().column = "A";
  grid.plots[2].title = "Breaker";
  grid.plots[3].series.emplace_back().column = "B";
  grid.plots[4].axis_limits->y_max = 2.0;
  const Tab saved = saved_tab(held, plotting::save_inputs({}));
  ASSERT_TRUE(saved.grid);
  std::vector<int> written;
  for (const Cell& cell : saved.grid->plots) {
    written.push_back(cell.index);
    ASSERT_TRUE(cell.axis_limits) << cell.index;
    EXPECT_EQ(cell.axis_limits->x_max, 99.5) << cell.index;
  }
  EXPECT_EQ(written, (std::vector<int>{0, 2, 3, 4}));

  // Shown, the same cells are all written: the range a shown cell shows is the user's.
  held.grid->rows = 3;
  held.grid->cols = 2;
  EXPECT_EQ(saved_tab(held, plotting::save_inputs({})).grid->plots.size(), 5u);
}

}  // namespace
}  // namespace trazzo::document
