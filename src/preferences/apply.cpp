#include "preferences/apply.hpp"

#include <chrono>

#include "core/logging.hpp"

namespace trazzo::preferences {
namespace {

ApplyResult failed(std::string_view what, const std::exception& e) {
  core::error_logger().error("Preferences: {} failed: {}", what, e.what());
  return {false, std::string(what) + " failed: " + e.what(), {}};
}

}  // namespace

ApplyResult apply_preferences(const WorkingCopy& working, core::Preferences& store,
                              const core::PreferenceAppliers& appliers,
                              const std::vector<std::string>& themes) {
  if (auto error = working.validate(themes)) return {false, error->message, error->section};
  const core::AppliedPreferences applied{store, working.changed_keys()};

  try {
    // Another program's save in progress is a failure at once: the window never waits for it.
    // A refused save leaves the store as it was, so that no later save writes what it refused.
    store.update_and_save(working.values(), std::chrono::milliseconds::zero());
  } catch (const std::exception& e) {
    core::error_logger().error("Preferences: saving {} failed: {}", store.file().string(),
                               e.what());
    return {false, "Could not save the preferences: " + std::string(e.what()), {}};
  }
  for (const auto& step : appliers.steps()) {
    try {
      step.apply(applied);
    } catch (const std::exception& e) {
      return failed(step.what, e);
    }
  }
  return {true, {}, {}};
}

std::optional<std::string> theme_to_restore(const WorkingCopy& working,
                                            const core::Preferences& store) {
  const std::string saved = text_of(store.get("theme", "dark"), "dark");
  const std::string previewed = text_of(working.get("theme", saved), saved);
  if (previewed == saved) return std::nullopt;
  return saved;
}

}  // namespace trazzo::preferences
