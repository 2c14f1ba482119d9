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

TEST(TemplatePatterns, WildcardSetsRangesAndUnclosedBrackets) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matched;
  };
  const Case cases[] = {
      {"[]a]?", "]z", true},  // a leading ']' is a member
      {"[]a]?", "az", true},  {"[]a]?", "bz", false},  {"[!]]?", "]z", false},
      {"[!]]?", "bz", true},  {"[a-]*", "-x", true},   {"[z-a]*", "m", false},
      {"a[*", "a[x", true},   {"a[!*", "a[!", true},   {"a[!*", "ab", false},
      {"*[", "x[", true},     {"[[]*", "[x", true},    {"[*]?", "*a", true},
      {"?", "", false},       {"*?*?*", "ab", true},   {"*?*?*", "a", false},
      {"**a**", "bab", true}, {"*A/B", "xa\\b", true}, {"[A-C]?", "bq", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.matched) << c.pattern << " / " << c.name;
    EXPECT_EQ(WildcardPattern(c.pattern).matches(c.name), c.matched) << c.pattern;
  }
  EXPECT_FALSE(wildcard_match_case("I?", "ia"));
  EXPECT_TRUE(wildcard_match_case("I?", "Ia"));
  EXPECT_FALSE(wildcard_match_case("a/*", "a\\b"));
}

// Long patterns read once: brackets that never close, runs of stars and of single-character
// wildcards keep their meaning whatever their length.
TEST(TemplatePatterns, LongPatternsAgainstManyColumnsKeepTheirResults) {
  Columns columns;
  for (int i = 0; i < 20000; ++i) columns.push_back("Bus" + std::to_string(i) + "/V");
  const std::string unclosed = std::string(100000, '[') + "*";
  EXPECT_TRUE(find_matching_columns(unclosed, columns).empty());
  EXPECT_TRUE(wildcard_match(unclosed, std::string(100000, '[') + "x"));
  EXPECT_FALSE(wildcard_match(unclosed, std::string(99999, '[')));
  const std::string stars = std::string(100000, '*') + "1?\\v" + std::string(100000, '*');
  const auto ending = find_matching_columns(stars, columns);
  ASSERT_EQ(ending.size(), 2000u);  // the numbers whose tens digit is 1
  EXPECT_EQ(ending.front(), "Bus10/V");
  EXPECT_EQ(ending.back(), "Bus19919/V");
  const std::string any = "*" + std::string(200000, '?');
  EXPECT_TRUE(find_matching_columns(any, columns).empty());
  EXPECT_TRUE(wildcard_match(any, std::string(200000, 'x')));
}

TEST(TemplatePatterns, LongHostilePatternStaysFast) {
  const std::string name(5000, 'a');
  EXPECT_FALSE(wildcard_match(std::string(200, '*') + "b", name));
}

}  // namespace
}  // namespace trazzo::templates
