#include "preferences/apply.hpp"

#include <algorithm>

#include "core/logging.hpp"

namespace trazzo::preferences {
namespace {

ApplyResult failed(std::string_view what, const std::exception& e) {
  core::error_logger().error("Preferences: {} failed: {}", what, e.what());
  return {false, std::string(what) + " failed: " + e.what(), {}};
}

}  // namespace

ApplyResult apply_preferences(const WorkingCopy& working, core::Preferences& store, const ApplyServices& services,
                              const std::vector<std::string>& themes) {
  if (auto error = working.validate(themes)) return {false, error->message, error->section};
  const auto changed = working.changed_keys();
  const auto touched = [&](std::string_view key) { return std::find(changed.begin(), changed.end(), key) != changed.end(); };
  const bool downsampling_changed = touched("downsample_multiplier") || touched("interaction_points");

  store.update(working.values());
  try {
    store.save();
  } catch (const std::exception& e) {
    core::error_logger().error("Preferences: saving {} failed: {}", store.file().string(), e.what());
    return {false, "Could not save the preferences: " + std::string(e.what()), {}};
  }
  try {
    if (services.refresh_line_labels) services.refresh_line_labels();
  } catch (const std::exception& e) {
    return failed("Refreshing the line labels", e);
  }
  try {
    if (services.refresh_plots) services.refresh_plots(downsampling_changed);
  } catch (const std::exception& e) {
    return failed("Refreshing the plots", e);
  }
  try {
    if (services.set_sidebar_view) services.set_sidebar_view(text_of(store.get("sidebar_view", "tree"), "tree"));
  } catch (const std::exception& e) {
    return failed("Switching the sidebar view", e);
  }
  try {
    if (services.refresh_performance_readout) services.refresh_performance_readout();
  } catch (const std::exception& e) {
    return failed("Refreshing the performance readout", e);
  }
  return {true, {}, {}};
}

std::optional<std::string> theme_to_restore(const WorkingCopy& working, const core::Preferences& store) {
  const std::string saved = text_of(store.get("theme", "dark"), "dark");
  const std::string previewed = text_of(working.get("theme", saved), saved);
  if (previewed == saved) return std::nullopt;
  return saved;
}

}  // namespace trazzo::preferences
