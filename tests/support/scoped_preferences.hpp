#pragma once
// Settings of the program's preferences store changed for the length of a scope, however it
// ends (also when an assertion leaves it early): afterwards each key reads what it read before
// its first change through the guard.

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/preferences.hpp"

namespace trazzo::test {

class [[nodiscard]] ScopedPreferences {
 public:
  ScopedPreferences() = default;
  ScopedPreferences(std::initializer_list<std::pair<std::string_view, core::Json>> values) {
    for (const auto& [key, value] : values) set(key, value);
  }
  ~ScopedPreferences() {
    for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry)
      core::preferences().set(entry->first, std::move(entry->second));
  }
  ScopedPreferences(const ScopedPreferences&) = delete;
  ScopedPreferences& operator=(const ScopedPreferences&) = delete;

  void set(std::string_view key, core::Json value) {
    if (std::ranges::none_of(saved_, [key](const auto& entry) { return entry.first == key; }))
      saved_.emplace_back(std::string(key), core::preferences().get(key));
    core::preferences().set(key, std::move(value));
  }

 private:
  std::vector<std::pair<std::string, core::Json>> saved_;
};

}  // namespace trazzo::test
