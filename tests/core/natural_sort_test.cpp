#include "core/natural_sort.hpp"

#include <gtest/gtest.h>

namespace trazzo::core {
namespace {

TEST(NaturalSort, OrdersNumbersByValueAndKeepsTiesStable) {
  struct Case {
    std::vector<std::string> in, expected;
  };
  const std::vector<Case> cases = {
      {{"ch10", "ch2", "ch1"}, {"ch1", "ch2", "ch10"}},
      {{"b", "a10", "a9", "10", "9"}, {"9", "10", "a9", "a10", "b"}},
      {{"a1", "a01", "a001"}, {"a1", "a01", "a001"}},  // equal by value: order kept
      {{"V_b", "V_a", "V"}, {"V", "V_a", "V_b"}},
      {{"x99999999999999999999999", "x100000000000000000000000"},
       {"x99999999999999999999999", "x100000000000000000000000"}},
      {{"B", "a"}, {"B", "a"}},  // upper case sorts first, as code points do
      {{"", "a"}, {"", "a"}},
  };
  for (auto c : cases) {
    natural_sort(c.in);
    EXPECT_EQ(c.in, c.expected);
  }
}

TEST(NaturalSort, TextAgainstNumberAtSamePosition) {
  // "1a" reads as ("", 1, "a") and "a" as ("a"): the empty text run sorts first.
  EXPECT_TRUE(natural_less("1a", "a"));
  EXPECT_FALSE(natural_less("a", "1a"));
  EXPECT_TRUE(natural_less("a", "a1"));
}

}  // namespace
}  // namespace trazzo::core
