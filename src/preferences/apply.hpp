#pragma once
// Apply and Cancel of the Preferences dialog, apart from its window: Apply checks the edited
// settings, writes the working copy into the store, saves it and refreshes the parts of the
// program that hold on to settings; Cancel only tells which theme to switch back to.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/preferences.hpp"
#include "preferences/working_copy.hpp"

namespace trazzo::preferences {

// The refreshes after a successful save, run in this order. Unset ones are skipped.
struct ApplyServices {
  // Line annotations format their labels again (decimals, dates, sub-seconds).
  std::function<void()> refresh_line_labels;
  // Every plot grid drops its frozen images; with `downsampling_changed` the downsampling of
  // every grid runs again under the new detail settings.
  std::function<void(bool downsampling_changed)> refresh_plots;
  // The sidebar shows the tree or the split view ("tree" or "split"), saving nothing.
  std::function<void(const std::string& view)> set_sidebar_view;
  // The menu-bar performance readout follows perf_overlay and experimental_features_enabled.
  std::function<void()> refresh_performance_readout;
};

struct ApplyResult {
  bool applied = false;
  // What went wrong; the section names where to look (empty for a failure of the program).
  std::string message;
  std::string section;
};

// Nothing reaches the store when a changed setting breaks its rule. A failing save or refresh
// ends Apply at that step (the earlier steps stay done) with the failure in the result.
ApplyResult apply_preferences(const WorkingCopy& working, core::Preferences& store, const ApplyServices& services,
                              const std::vector<std::string>& themes);

// The stored theme to switch back to on Cancel, when the copy previews another one.
std::optional<std::string> theme_to_restore(const WorkingCopy& working, const core::Preferences& store);

}  // namespace trazzo::preferences
