#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/stamp_zones.hpp"

namespace trazzo::data {
namespace {

// A column's stamps counted in blocks and the blocks added in order count as the column counted
// whole: the first stamp without a zone is the first of the column, whichever block holds it.
TEST(StampZones, BlocksAddedInOrderCountAsTheWholeColumn) {
  struct Stamp {
    bool writes_zone;
    std::string text;
  };
  const std::vector<Stamp> column = {{true, "00:00Z"}, {true, "00:01Z"}, {false, "00:02"},
                                     {true, "00:03Z"}, {false, "00:04"}, {false, "00:05"}};
  StampZones whole;
  for (std::size_t row = 0; row < column.size(); ++row)
    whole.count(column[row].writes_zone, column[row].text, row);
  ASSERT_EQ(whole.zoned, 3U);
  ASSERT_EQ(whole.unzoned, 3U);
  ASSERT_EQ(whole.first_unzoned_row, 2U);
  ASSERT_EQ(whole.first_unzoned_text, "00:02");

  // Every way of cutting the column into two blocks, the empty ones included.
  for (std::size_t cut = 0; cut <= column.size(); ++cut) {
    StampZones first, second;
    for (std::size_t row = 0; row < column.size(); ++row)
      (row < cut ? first : second).count(column[row].writes_zone, column[row].text, row);
    first.add(second);
    SCOPED_TRACE(cut);
    EXPECT_EQ(first.zoned, whole.zoned);
    EXPECT_EQ(first.unzoned, whole.unzoned);
    EXPECT_EQ(first.first_unzoned_row, whole.first_unzoned_row);
    EXPECT_EQ(first.first_unzoned_text, whole.first_unzoned_text);
  }
}

}  // namespace
}  // namespace trazzo::data
