#include "core/preference_appliers.hpp"

#include <algorithm>

namespace trazzo::core {

bool AppliedPreferences::changed(std::string_view key) const {
  return std::find(changed_keys.begin(), changed_keys.end(), key) != changed_keys.end();
}

void PreferenceAppliers::add(std::string what, Apply apply) {
  const auto same = std::find_if(steps_.begin(), steps_.end(),
                                 [&](const Step& step) { return step.what == what; });
  if (same != steps_.end())
    same->apply = std::move(apply);
  else
    steps_.push_back({std::move(what), std::move(apply)});
}

PreferenceAppliers& preference_appliers() {
  static PreferenceAppliers appliers;
  return appliers;
}

}  // namespace trazzo::core
