#pragma once
// Small modal dialogs: a one-line text edit, a confirmation, and the unsaved-changes prompt.
// Each closes the registered popups first and attaches to the popup host. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/unsaved_changes_guard.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::gui {

// What lies under a dialog's wrapped text: a spacer, the button row and the window's margin.
inline constexpr float dialog_below_text = 38;

struct DialogSize {
  static constexpr float width = 320;
  static constexpr float height = 78;
  static constexpr float button_width = 80;
  static constexpr float wrap_margin = 24;
};

// "Cancel" and "Ok"; Enter applies, Escape cancels. Opens centred in the viewport, or centred
// on `at` (viewport pixels: the pointer or a point of the caller's) and pushed back inside the
// viewport's edges. The window is drawn `width` wide, the width it is placed with.
std::shared_ptr<Window> show_text_edit_dialog(const std::string& title, const std::string& initial,
                                              std::function<void(const std::string&)> on_ok,
                                              float width = DialogSize::width,
                                              const std::string& hint = {},
                                              std::optional<ImVec2> at = std::nullopt);
// The wrapped message with "Cancel" and the confirm button; Enter confirms, Escape cancels.
std::shared_ptr<Window> show_confirm_dialog(const std::string& title, const std::string& message,
                                            std::function<void()> on_confirm,
                                            const std::string& confirm_label = "Close",
                                            const std::string& cancel_label = "Cancel",
                                            float width = DialogSize::width);
// The wrapped message and one "OK" button, which closes it as Enter and Escape do.
std::shared_ptr<Window> show_message_dialog(const std::string& title, const std::string& message,
                                            float width = 420);
// The wrapped message above a framed, scrolling list of `lines` (one per row, never wrapped),
// then the cancel and confirm buttons. `answer` runs once: true for the confirm button or
// Enter, false for Cancel, Escape or the close button.
std::shared_ptr<Window> show_list_confirm_dialog(
    const std::string& title, const std::string& message, const std::vector<std::string>& lines,
    std::function<void(bool)> answer, const std::string& confirm_label,
    const std::string& cancel_label = "Cancel", float width = 560);
// Keeps a fixed-size `dialog` of `width` as high as its wrapped `text` needs: the distance from
// the dialog's top to the text's bottom plus `below` (the spacer, the buttons and the window's
// margin), never less than `height`. The dialog grows and shrinks about its vertical centre,
// never above the viewport's top. Call once, right after the dialog's content is built.
void fit_dialog_to_text(Window& dialog, Text& text, float width, float height,
                        float below = dialog_below_text);

// The "Unsaved Changes" prompt: "Cancel", "Don't Save", "Save"; closing it cancels.
std::shared_ptr<Window> show_unsaved_changes_prompt(const std::string& message,
                                                    std::function<void(core::GuardAnswer)> answer);

}  // namespace trazzo::gui
