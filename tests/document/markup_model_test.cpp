// The live document's markup records: adding, rewriting and removing them, the change each
// edit tells, a uid added twice, and the records that come and go with their cells.

#include <functional>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

Markup vline(double x) {
  return {"VerticalLineAnnotation",
          Json{{"x_position", x}, {"color", {255, 0, 0}}, {"show_intersections", true}}};
}

Cell cell_with(std::vector<Markup> markup) {
  Cell cell;
  cell.markup = std::move(markup);
  return cell;
}

// The shared model of one book, one tab and two cells, and the markup uids of a cell.
struct MarkupModelFixture : test::ModelFixture {
  std::vector<Id> markup_of(Id c) const {
    std::vector<Id> uids;
    for (const Markup& m : model.cell(c).markup) uids.push_back(m.uid);
    return uids;
  }
};

template <class Event>
void expect_change(const Change& change, Id tab, Id cell, Id markup) {
  const auto* event = std::get_if<Event>(&change);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->tab, tab);
  EXPECT_EQ(event->cell, cell);
  EXPECT_EQ(event->markup, markup);
}

TEST_F(MarkupModelFixture, EachMarkupEditChangesTheCellsRecordsAndTellsWhatChanged) {
  const Id first = model.add_markup(cell, vline(1.0));
  ASSERT_EQ(told.size(), 1u);
  expect_change<MarkupAdded>(told[0], tab, cell, first);

  const Id second = model.add_markup(cell, {"DragPoint", Json{{"x", 1}, {"y", 2}, {"text", "A"}}});
  EXPECT_EQ(markup_of(cell), (std::vector<Id>{first, second}));
  EXPECT_EQ(model.cell_of_markup(second), cell);
  EXPECT_TRUE(model.cell(other_cell).markup.empty());

  told.clear();
  model.set_markup_fields(first, vline(4.5).fields);
  ASSERT_EQ(told.size(), 1u);
  expect_change<MarkupChanged>(told[0], tab, cell, first);
  EXPECT_EQ(model.markup(first).fields["x_position"], 4.5);
  EXPECT_EQ(model.markup(first).kind, "VerticalLineAnnotation");
  // The same fields again tell again, so that what shows the record shows it afresh.
  model.set_markup_fields(first, vline(4.5).fields);
  EXPECT_EQ(told.size(), 2u);

  told.clear();
  model.remove_markup(first);
  ASSERT_EQ(told.size(), 1u);
  expect_change<MarkupRemoved>(told[0], tab, cell, first);
  EXPECT_FALSE(model.holds_markup(first));
  EXPECT_EQ(markup_of(cell), (std::vector<Id>{second}));
}

TEST_F(MarkupModelFixture, RewritingARecordAsReadLeavesOnlyItsNewFields) {
  Markup read = vline(2.0);
  read.as_read = Json{{"type", "VerticalLineAnnotation"}, {"x_position", "2"}, {"extra", 1}};
  const Id uid = model.add_markup(cell, std::move(read));
  EXPECT_FALSE(model.markup(uid).as_read.is_null());
  model.set_markup_fields(uid, vline(3.0).fields);
  EXPECT_TRUE(model.markup(uid).as_read.is_null());
  EXPECT_EQ(model.markup(uid).fields, vline(3.0).fields);
}

TEST_F(MarkupModelFixture, AMarkupUidTheModelHoldsIsNotAddedTwice) {
  Markup record = vline(1.0);
  model.add_markup(cell, record);
  told.clear();
  const std::function<void()> adds[] = {
      [&] { model.add_markup(other_cell, record); },
      [&] { model.add_cell(tab, cell_with({record})); },
      [&] {
        Tab t;
        t.grid.emplace().plots.push_back(cell_with({record}));
        model.add_tab(book, std::move(t));
      },
      [&] {
        Tab t;
        t.grid.emplace().plots.push_back(cell_with({record}));
        Book b;
        b.plots.emplace().push_back(std::move(t));
        model.add_book(std::move(b));
      },
  };
  for (const auto& add : adds) EXPECT_THROW(add(), std::invalid_argument);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(model.cell(other_cell).markup.empty());
}

TEST_F(MarkupModelFixture, TheMarkupOfAddedRecordsIsHeldAndGoesWithThem) {
  struct Case {
    const char* name;
    // Adds records holding `markup` and gives the uid of the record whose removal takes them.
    std::function<Id(Model&, Markup markup)> add;
    std::function<void(Model&, Id)> remove;
  };
  const Case cases[] = {
      {"cell",
       [this](Model& m, Markup markup) { return m.add_cell(tab, cell_with({std::move(markup)})); },
       [](Model& m, Id uid) { m.remove_cell(uid); }},
      {"tab",
       [this](Model& m, Markup markup) {
         Tab t;
         t.grid.emplace().plots.push_back(cell_with({std::move(markup)}));
         return m.add_tab(book, std::move(t));
       },
       [](Model& m, Id uid) { m.remove_tab(uid); }},
      {"book",
       [](Model& m, Markup markup) {
         Tab t;
         t.grid.emplace().plots.push_back(cell_with({std::move(markup)}));
         Book b;
         b.plots.emplace().push_back(std::move(t));
         return m.add_book(std::move(b));
       },
       [](Model& m, Id uid) { m.remove_book(uid); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Markup markup = vline(7.0);
    const Id owner = c.add(model, markup);
    ASSERT_TRUE(model.holds_markup(markup.uid));
    model.set_markup_fields(markup.uid, vline(8.0).fields);
    EXPECT_EQ(model.markup(markup.uid).fields["x_position"], 8.0);
    c.remove(model, owner);
    EXPECT_FALSE(model.holds_markup(markup.uid));
    EXPECT_THROW(model.set_markup_fields(markup.uid, Json::object()), UnknownRecord);
  }
}

TEST(MarkupModelRecords, EditsFindTheirMarkupAfterManyCellsCameAndWent) {
  Model model;
  const Id tab = model.add_tab(model.add_book({}), {});
  std::vector<Id> cells, markup;
  for (int i = 0; i < 40; ++i) {
    cells.push_back(model.add_cell(tab, {}));
    markup.push_back(model.add_markup(cells.back(), vline(i)));
  }
  for (int i = 0; i < 40; i += 2) model.remove_cell(cells[static_cast<std::size_t>(i)]);
  for (int i = 1; i < 40; i += 2) {
    const Id uid = markup[static_cast<std::size_t>(i)];
    EXPECT_EQ(model.cell_of_markup(uid), cells[static_cast<std::size_t>(i)]);
    model.set_markup_fields(uid, vline(100.0 + i).fields);
    EXPECT_EQ(model.markup(uid).fields["x_position"], 100.0 + i);
  }
  for (int i = 0; i < 40; i += 2)
    EXPECT_FALSE(model.holds_markup(markup[static_cast<std::size_t>(i)]));
}

}  // namespace
}  // namespace trazzo::document
