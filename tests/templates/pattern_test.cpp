#include "templates/pattern.hpp"

#include <gtest/gtest.h>

namespace trazzo::templates {
namespace {

using Columns = std::vector<std::string>;

TEST(TemplatePatterns, SelectColumnsByExactWildcardOrSubstringRule) {
  struct Case {
    std::string pattern;
    Columns columns, expected;
  };
  const std::vector<Case> cases = {
      {"P", {"P", "P2"}, {"P"}},                  // exact name wins over substrings
      {"P", {"P1", "P2"}, {"P1", "P2"}},          // substring
      {"i?", {"Ia", "Ia2", "Ib"}, {"Ia", "Ib"}},  // wildcard ignores case, covers the whole name
      {"ia", {"Ia", "Ia2"}, {}},                  // substring respects case
      {"", {"a", "b"}, {"a", "b"}},
      {"", {"a", ""}, {""}},
      {"V*", {"V1", "v2", "V1"}, {"V1", "v2", "V1"}},
      {"V1", {"V1", "V1"}, {"V1"}},
      {"[ab]", {"a", "[ab]x"}, {"[ab]x"}},  // brackets alone: literal substring
      {"[ab]?", {"a1", "b2", "c3"}, {"a1", "b2"}},
      {"[!ab]*", {"a1", "c3"}, {"c3"}},
      {"[a-c]*", {"b", "d"}, {"b"}},
      {"[x*", {"[xyz", "xyz"}, {"[xyz"}},  // unclosed bracket is an ordinary character
      {"a/b*", {"A\\B1", "a/b2", "ab"}, {"A\\B1", "a/b2"}},
      {"*", {"", "x"}, {"", "x"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(find_matching_columns(c.pattern, c.columns), c.expected) << c.pattern;
}

TEST(TemplatePatterns, MatchSeriesToTemplateKeepsFirstAppearance) {
  const auto m = match_series_to_template({"Ia", "Ib", "P"}, {"I?", "P", "Q", "I?"});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (std::pair<std::string, Columns>{"I?", {"Ia", "Ib"}}));
  EXPECT_EQ(m[1], (std::pair<std::string, Columns>{"P", {"P"}}));
  EXPECT_TRUE(match_series_to_template({"x"}, {"Q"}).empty());
}

TEST(TemplatePatterns, LongHostilePatternStaysFast) {
  const std::string name(5000, 'a');
  EXPECT_FALSE(wildcard_match(std::string(200, '*') + "b", name));
}

}  // namespace
}  // namespace trazzo::templates
