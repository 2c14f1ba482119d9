#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/unique_names.hpp"

namespace trazzo::core {
namespace {

// The one-pass form gives what suffixing name by name gives, repeats or not.
TEST(UniqueNames, AWholeListIsSuffixedAsNameByName) {
  const struct {
    std::vector<std::string> names, unique;
    std::optional<std::string> repeated;
  } cases[] = {
      {{}, {}, std::nullopt},
      {{"a", "b", "c"}, {"a", "b", "c"}, std::nullopt},
      {{"A", "A", "A"}, {"A", "A_1", "A_2"}, "A"},
      {{"A", "A", "A_1"}, {"A", "A_1", "A_1_1"}, "A"},
      {{"A_1", "x", "A", "A"}, {"A_1", "x", "A", "A_2"}, "A"},
      {{"", "b", ""}, {"", "b", "_1"}, ""},
  };
  for (const auto& c : cases) {
    const auto label = ::testing::PrintToString(c.names);
    EXPECT_EQ(unique_names(c.names), c.unique) << label;
    UniqueNames one_by_one;
    std::vector<std::string> expected;
    for (const auto& name : c.names) expected.push_back(one_by_one.next(name));
    EXPECT_EQ(expected, c.unique) << label;
    const auto repeated = repeated_name({c.names.begin(), c.names.end()});
    EXPECT_EQ(repeated ? std::optional<std::string>(*repeated) : std::nullopt, c.repeated) << label;
  }
}

}  // namespace
}  // namespace trazzo::core
