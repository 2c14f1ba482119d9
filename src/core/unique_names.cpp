#include "core/unique_names.hpp"

#include <algorithm>
#include <functional>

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
  // Sorting the bare hashes is quick; only when two hashes meet are the names themselves compared.
  std::vector<std::size_t> hashes;
  hashes.reserve(names.size());
  for (const std::string_view name : names) hashes.push_back(std::hash<std::string_view>{}(name));
  std::sort(hashes.begin(), hashes.end());
  if (std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end()) return std::nullopt;
  std::unordered_set<std::string_view> seen(names.size());
  for (const std::string_view name : names)
    if (!seen.insert(name).second) return name;
  return std::nullopt;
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
