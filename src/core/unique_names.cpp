#include "core/unique_names.hpp"

namespace trazzo::core {

std::string UniqueNames::next(const std::string& name) {
  if (used_.insert(name).second) return name;  // the common case: one look-up
  int& count = repeats_[name];
  std::string candidate;
  do {
    candidate = name + "_" + std::to_string(++count);
  } while (!used_.insert(candidate).second);
  return candidate;
}

}  // namespace trazzo::core
