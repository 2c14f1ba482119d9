#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace trazzo::core {

// Hands out names that are never repeated: a name seen before gets "_1", "_2", ...
// and a suffixed name that is itself taken (the names "A", "A", "A_1") is suffixed
// again, so every result differs from every earlier one.
class UniqueNames {
 public:
  std::string next(const std::string& name);

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, int> repeats_;
};

}  // namespace trazzo::core
