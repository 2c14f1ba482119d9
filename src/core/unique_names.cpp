#include "core/unique_names.hpp"

namespace trazzo::core {

std::string UniqueNames::next(const std::string& name) {
  std::string candidate = name;
  int& count = repeats_[name];
  while (used_.count(candidate)) candidate = name + "_" + std::to_string(++count);
  used_.insert(candidate);
  return candidate;
}

}  // namespace trazzo::core
