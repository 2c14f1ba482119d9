#pragma once
// Apply and Cancel of the Preferences dialog, apart from its window: Apply checks the edited
// settings, writes the working copy into the store, saves it and runs the steps that the parts
// of the program holding on to settings registered; Cancel only tells which theme to switch
// back to.

#include <optional>
#include <string>
#include <vector>

#include "core/preference_appliers.hpp"
#include "core/preferences.hpp"
#include "preferences/working_copy.hpp"

namespace trazzo::preferences {

struct ApplyResult {
  bool applied = false;
  // What went wrong; the section names where to look (empty for a failure of the program).
  std::string message;
  std::string section;
};

// Nothing reaches the store when a changed setting breaks its rule or the save fails. A
// failing save or step ends Apply there (the earlier steps stay done) with the failure in the
// result.
ApplyResult apply_preferences(const WorkingCopy& working, core::Preferences& store,
                              const core::PreferenceAppliers& appliers,
                              const std::vector<std::string>& themes);

// The stored theme to switch back to on Cancel, when the copy previews another one.
std::optional<std::string> theme_to_restore(const WorkingCopy& working,
                                            const core::Preferences& store);

}  // namespace trazzo::preferences
