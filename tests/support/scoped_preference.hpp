#pragma once
// A setting of the process's preferences for the length of a scope: the value it had comes
// back when the scope ends, also when an assertion ends a test early.

#include <string>
#include <string_view>
#include <utility>

#include "core/preferences.hpp"

namespace trazzo::test {

class [[nodiscard]] ScopedPreference {
 public:
  ScopedPreference(std::string_view key, core::Json value) : ScopedPreference(key) {
    core::preferences().set(key_, std::move(value));
  }
  // Leaves the setting as it is, to be changed by the test, and puts it back at the end.
  explicit ScopedPreference(std::string_view key)
      : key_(key), saved_(core::preferences().get(key)) {}
  ~ScopedPreference() { core::preferences().set(key_, std::move(saved_)); }
  ScopedPreference(const ScopedPreference&) = delete;
  ScopedPreference& operator=(const ScopedPreference&) = delete;

 private:
  std::string key_;
  core::Json saved_;
};

}  // namespace trazzo::test
