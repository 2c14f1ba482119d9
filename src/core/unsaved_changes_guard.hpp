#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/keyboard_shortcuts.hpp"
#include "core/workspace_state.hpp"

namespace trazzo::core {

enum class GuardAnswer { save, dont_save, cancel };

// The look of the "Unsaved Changes" prompt, in logical pixels. Escape answers Cancel and
// Enter answers Save (the keypad's Enter is not bound); closing the window answers Cancel.
struct UnsavedChangesPrompt {
  static constexpr std::string_view title = "Unsaved Changes";
  static constexpr float width = 450;
  static constexpr float height = 78;  // before the window grows to fit the message
  static constexpr float wrap_width = 426;
  static constexpr float button_width = 90;
  // Left to right, right-aligned.
  static constexpr std::string_view cancel_label = "Cancel";
  static constexpr std::string_view dont_save_label = "Don't Save";
  static constexpr std::string_view save_label = "Save";
};

// What the guard needs of the interface and of the workspace save.
struct GuardServices {
  std::function<void()> close_all_popups;
  // Shows the prompt with `message`; `answer` is called once with the user's choice (a later
  // call is ignored). Returns at once.
  std::function<void(const std::string& message, std::function<void(GuardAnswer)> answer)> ask;
  // Saves the workspace in place, or through Save As when Untitled, and calls `on_complete`
  // only after a successful save.
  std::function<void(std::function<void()> on_complete)> save_current_workspace;
};

// The answer a key gives while the prompt has the keyboard: Escape cancels, Enter saves (the
// keypad's Enter is not bound).
std::optional<GuardAnswer> guard_answer_for_key(Key key);

// "Save changes to "<name>" before <action>?"
std::string unsaved_changes_message(std::string_view name, std::string_view action);

// Runs `on_proceed` now when the workspace is clean or not yet bound to a window; otherwise asks
// first: Save runs it after the save has succeeded, Don't Save runs it at once, Cancel never.
// Returns at once in every case.
void guard_unsaved_changes(const WorkspaceState& state, const GuardServices& services,
                           std::function<void()> on_proceed, std::string_view action = "closing");

}  // namespace trazzo::core
