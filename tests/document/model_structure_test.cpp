// The live document's order of books and tabs: a record moved among its siblings, the change
// it tells, and edits by uid that still find every record after a move.

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "document/model.hpp"
#include "model_fixture.hpp"

namespace trazzo::document {
namespace {

using test::ModelFixture;

struct MoveCase {
  const char* name;
  std::size_t from, at;
  std::vector<std::string> order;  // "a", "b", "c" were added in that order
};
const MoveCase move_cases[] = {
    {"first to the end", 0, 2, {"b", "c", "a"}}, {"last to the front", 2, 0, {"c", "a", "b"}},
    {"one place on", 0, 1, {"b", "a", "c"}},     {"past the end", 1, 7, {"a", "c", "b"}},
    {"where it stands", 1, 1, {"a", "b", "c"}},
};

TEST(ModelStructure, AMovedTabOrBookTakesItsNewPlaceAndTellsItOnlyWhenItMoved) {
  for (const bool books : {false, true}) {
    for (const auto& c : move_cases) {
      SCOPED_TRACE(testing::Message() << (books ? "book " : "tab ") << c.name);
      Model m;
      std::vector<Change> heard;
      auto hearing = m.subscribe([&](const Change& change) { heard.push_back(change); });
      const Id holder = m.add_book({});
      std::vector<Id> uids;
      for (const char* name : {"a", "b", "c"}) {
        if (books) {
          Book b;
          b.name = name;
          uids.push_back(m.add_book(b));
        } else {
          Tab t;
          t.name = name;
          uids.push_back(m.add_tab(holder, t));
        }
      }
      heard.clear();
      const Id moved = uids[c.from];
      if (books)
        m.move_book(moved, c.at + 1);  // the holder stands first
      else
        m.move_tab(moved, holder, c.at);
      std::vector<std::string> order;
      if (books)
        for (const Book& b : m.document().plot_books) {
          if (b.uid != holder) order.push_back(b.name);
        }
      else
        for (const Tab& t : *m.book(holder).plots) order.push_back(t.name);
      EXPECT_EQ(order, c.order);
      if (c.from == c.at) {
        EXPECT_TRUE(heard.empty());
        continue;
      }
      ASSERT_EQ(heard.size(), 1u);
      if (books) {
        ASSERT_TRUE(std::holds_alternative<BookMoved>(heard[0]));
        EXPECT_EQ(std::get<BookMoved>(heard[0]).book, moved);
      } else {
        ASSERT_TRUE(std::holds_alternative<TabMoved>(heard[0]));
        EXPECT_EQ(std::get<TabMoved>(heard[0]).tab, moved);
        EXPECT_EQ(std::get<TabMoved>(heard[0]).book, holder);
      }
      // Every record is found by its uid in its new place.
      for (std::size_t i = 0; i < uids.size(); ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i));
        if (books) {
          m.rename_book(uids[i], name + "!");
          EXPECT_EQ(m.book(uids[i]).name, name + "!");
        } else {
          m.rename_tab(uids[i], name + "!");
          EXPECT_EQ(m.tab(uids[i]).name, name + "!");
          EXPECT_EQ(m.book_of_tab(uids[i]), holder);
        }
      }
    }
  }
}

// The cells of a moved tab and the tabs of a moved book stay theirs.
TEST_F(ModelFixture, TheRecordsBelowAMovedRecordStayItsOwn) {
  const Id second_tab = model.add_tab(book, {});
  const Id second_cell = model.add_cell(second_tab, {});
  const Id other_book = model.add_book({});
  model.move_tab(tab, book, 1);
  model.move_book(book, 1);
  model.set_title(cell, "first");
  model.set_title(second_cell, "second");
  EXPECT_EQ(model.tab_of_cell(cell), tab);
  EXPECT_EQ(model.tab_of_cell(second_cell), second_tab);
  EXPECT_EQ(model.book_of_tab(tab), book);
  EXPECT_EQ(model.document().plot_books[0].uid, other_book);
  const Tab& moved = model.document().plot_books[1].plots->at(1);
  EXPECT_EQ(moved.uid, tab);
  EXPECT_EQ(title_of(moved.grid->plots[0]), "first");
  EXPECT_EQ(title_of(model.document().plot_books[1].plots->at(0).grid->plots[0]), "second");
}

// A tab moved to another book goes there with its cells, at the place asked, and the book it
// left keeps its other tabs in their order.
TEST(ModelStructure, ATabMovedToAnotherBookTakesItsCellsThere) {
  struct Case {
    const char* name;
    int tabs_there;  // how many tabs the other book holds before the move
    std::size_t at;
    std::size_t lands_at;
  };
  const Case cases[] = {
      {"to the front", 2, 0, 0},
      {"between", 2, 1, 1},
      {"past the end", 2, 9, 2},
      {"into a book of no tabs", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m;
    std::vector<Change> heard;
    auto hearing = m.subscribe([&](const Change& change) { heard.push_back(change); });
    const Id from = m.add_book({});
    const Id first = m.add_tab(from, {});
    const Id moved = m.add_tab(from, {});
    const Id last = m.add_tab(from, {});
    const Id cell = m.add_cell(moved, {});
    const Id to = m.add_book({});
    for (int i = 0; i < c.tabs_there; ++i) m.add_tab(to, {});
    heard.clear();
    m.move_tab(moved, to, c.at);
    ASSERT_EQ(heard.size(), 1u);
    const auto* told = std::get_if<TabMoved>(&heard[0]);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->from_book, from);
    EXPECT_EQ(told->book, to);
    EXPECT_EQ(told->tab, moved);
    EXPECT_EQ(m.book_of_tab(moved), to);
    EXPECT_EQ(m.book(to).plots->at(c.lands_at).uid, moved);
    EXPECT_EQ(m.book(to).plots->size(), static_cast<std::size_t>(c.tabs_there) + 1);
    const auto& left = *m.book(from).plots;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].uid, first);
    EXPECT_EQ(left[1].uid, last);
    EXPECT_EQ(m.book_of_tab(last), from);
    m.set_title(cell, "kept");
    EXPECT_EQ(m.tab_of_cell(cell), moved);
    EXPECT_EQ(title_of(m.book(to).plots->at(c.lands_at).grid->plots.at(0)), "kept");
  }
}

}  // namespace
}  // namespace trazzo::document
