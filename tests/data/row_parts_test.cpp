#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/row_parts.hpp"

namespace trazzo::data {
namespace {

struct Part {
  std::size_t first_row;
};

constexpr std::size_t unknown = std::numeric_limits<std::size_t>::max();

// Rows asked for one after another find the part that holds them and where the next starts,
// whether they come in order, skip parts (every nth row) or go back (a window read out of
// order); a move tells whether the part changed.
TEST(RowPartCursor, FindsThePartOfEachRowAskedFor) {
  struct Step {
    std::size_t row;
    bool moved;
    std::size_t part, next_start;
  };
  struct Case {
    std::string what;
    std::vector<Part> parts;
    std::size_t rows;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one part", {{0}}, 10, {{0, false, 0, 10}, {9, false, 0, 10}, {3, false, 0, 10}}},
      {"one part of a column of unknown size",
       {{0}},
       unknown,
       {{0, false, 0, unknown}, {1'000'000, false, 0, unknown}}},
      {"two parts: before, at and after the start",
       {{0}, {5}},
       8,
       {{0, false, 0, 5}, {4, false, 0, 5}, {5, true, 1, 8}, {6, false, 1, 8}, {7, false, 1, 8}}},
      {"the first row asked for is in a later part",
       {{0}, {5}},
       8,
       {{6, true, 1, 8}, {7, false, 1, 8}}},
      {"many parts, every row",
       {{0}, {2}, {3}, {6}},
       9,
       {{0, false, 0, 2},
        {1, false, 0, 2},
        {2, true, 1, 3},
        {3, true, 2, 6},
        {5, false, 2, 6},
        {6, true, 3, 9},
        {8, false, 3, 9}}},
      {"many parts, every third row skips one",
       {{0}, {2}, {3}, {6}},
       9,
       {{1, false, 0, 2}, {4, true, 2, 6}, {7, true, 3, 9}}},
      {"a jump back to an earlier part and forward again",
       {{0}, {100}, {200}},
       300,
       {{250, true, 2, 300},
        {150, true, 1, 200},
        {99, true, 0, 100},
        {100, true, 1, 200},
        {299, true, 2, 300}}},
      {"a jump back inside the part at hand moves nowhere",
       {{0}, {100}},
       unknown,
       {{150, true, 1, unknown}, {120, false, 1, unknown}, {100, false, 1, unknown}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowPartCursor<Part> cursor(c.parts, c.rows);
    EXPECT_EQ(cursor.index(), 0u);
    for (const Step& step : c.steps) {
      SCOPED_TRACE("row " + std::to_string(step.row));
      EXPECT_EQ(cursor.move_to(step.row), step.moved);
      EXPECT_EQ(cursor.index(), step.part);
      EXPECT_EQ(&cursor.part(), &c.parts[step.part]);
      EXPECT_EQ(cursor.next_start(), step.next_start);
    }
  }
}

}  // namespace
}  // namespace trazzo::data
