#pragma once

#include <functional>
#include <span>
#include <vector>

namespace trazzo::core {

// The keys that the application-wide shortcuts and the prompts use; the item layer maps its
// own key codes onto these.
enum class Key {
  tab,
  t,
  w,
  s,
  n,
  o,
  z,
  y,
  escape,
  enter,
  keypad_enter,
  left_ctrl,
  right_ctrl,
  left_shift,
  right_shift,
  other
};

enum class ShortcutAction {
  cycle_plot_tabs,        // Ctrl+Tab, Ctrl+Shift+Tab
  add_new_plot_tab,       // Ctrl+T
  close_active_plot_tab,  // Ctrl+W
  save_workspace,         // Ctrl+S, Ctrl+Shift+S
  new_workspace,          // Ctrl+N
  open_workspace,         // Ctrl+O
  undo,                   // Ctrl+Z
  redo,                   // Ctrl+Y
};

// A shortcut is Ctrl (either side) and one key; no other modifier is tested.
struct Shortcut {
  Key key;
  ShortcutAction action;
  bool repeats;  // fires again at the key-repeat rate while held
};

// The application-wide shortcuts in registration order: Ctrl+Tab, T, W, S, N, O, then Z and Y
// when undo and redo are enabled.
std::vector<Shortcut> application_shortcuts(bool enable_undo_redo);

// What the shortcut actions call.
struct ShortcutServices {
  std::function<void(bool backwards)> cycle_plot_tabs;
  std::function<void()> add_new_plot_tab;
  std::function<void()> close_active_plot_tab;
  std::function<void()> save_current_workspace;
  std::function<void()> save_workspace_dialog;
  std::function<void()> new_workspace;   // the whole File command, unsaved-changes guard included
  std::function<void()> open_workspace;  // likewise
  std::function<bool()> undo;            // true when something was undone
  std::function<bool()> redo;
  std::function<bool()> text_field_is_editing;
  std::function<void()> wake;
};

// Every modifier comes from the key event itself: the action may run frames later, when the
// keys held then are no longer the chord the user pressed.
struct KeyPress {
  Key key;
  bool ctrl_down;   // either Ctrl key held
  bool repeat;      // an auto-repeat of a held key
  bool shift_down;  // either Shift key held
};

// Runs one action: with Shift held save picks Save As and the tab cycle goes backwards; undo
// and redo give way to a text field that is taking typed keys and wake the viewport only when
// they did something.
void run_shortcut_action(ShortcutAction action, const KeyPress& press,
                         const ShortcutServices& services);

// Runs the actions of the shortcuts that `press` triggers; true when one did.
bool dispatch_shortcut(std::span<const Shortcut> shortcuts, const KeyPress& press,
                       const ShortcutServices& services);

}  // namespace trazzo::core
