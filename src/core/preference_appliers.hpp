#pragma once
// What the parts of the program do once the Preferences dialog's Apply has saved new settings:
// each part registers its own step (the line labels format again, the plots drop their images,
// the sidebar switches its view...). Apply runs the steps in the order they were first
// registered and ends at the first that fails. UI thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/preferences.hpp"

namespace trazzo::core {

// The settings as Apply left them.
struct AppliedPreferences {
  const Preferences& store;
  std::vector<std::string> changed_keys;

  bool changed(std::string_view key) const;
};

class PreferenceAppliers {
 public:
  using Apply = std::function<void(const AppliedPreferences&)>;
  struct Step {
    std::string what;  // names the step in a failure: "Refreshing the plots"
    Apply apply;
  };

  // A step registered again under the same name takes the place of the earlier one.
  void add(std::string what, Apply apply);
  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// The program's steps.
PreferenceAppliers& preference_appliers();

}  // namespace trazzo::core
