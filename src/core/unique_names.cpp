#include "core/unique_names.hpp"

#include <algorithm>
#include <functional>
#include <utility>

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

std::optional<std::string_view> repeated_name(std::vector<std::string_view> names) {
  std::vector<std::pair<std::size_t, std::string_view>> hashed;
  hashed.reserve(names.size());
  for (const std::string_view name : names) hashed.emplace_back(std::hash<std::string_view>{}(name), name);
  std::sort(hashed.begin(), hashed.end());  // equal names meet, as their hashes are equal too
  const auto twice = std::adjacent_find(hashed.begin(), hashed.end());
  if (twice == hashed.end()) return std::nullopt;
  return twice->second;
}

std::vector<std::string> unique_names(const std::vector<std::string>& names) {
  if (!repeated_name({names.begin(), names.end()})) return names;
  UniqueNames unique(names.size());
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(unique.next(name));
  return out;
}

}  // namespace trazzo::core
