#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace trazzo::core {

// Hands out names that are never repeated: a name seen before gets "_1", "_2", ...
// and a suffixed name that is itself taken (the names "A", "A", "A_1") is suffixed
// again, so every result differs from every earlier one.
class UniqueNames {
 public:
  explicit UniqueNames(std::size_t expected = 0) { used_.reserve(expected); }
  std::string next(const std::string& name);

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> repeats_;
};

// A name that appears more than once in `names`, if any. Sorts hashes instead of building a set,
// so that a header of a million names is checked quickly.
std::optional<std::string_view> repeated_name(std::vector<std::string_view> names);

// `names` with every repeat suffixed as UniqueNames does, in one pass when none repeats.
std::vector<std::string> unique_names(const std::vector<std::string>& names);

}  // namespace trazzo::core
