#include "core/keyboard_shortcuts.hpp"

namespace trazzo::core {

std::vector<Shortcut> application_shortcuts(bool enable_undo_redo) {
  std::vector<Shortcut> shortcuts = {
      {Key::tab, ShortcutAction::cycle_plot_tabs, true},
      {Key::t, ShortcutAction::add_new_plot_tab, false},
      {Key::w, ShortcutAction::close_active_plot_tab, false},
      {Key::s, ShortcutAction::save_workspace, false},
      {Key::n, ShortcutAction::new_workspace, false},
      {Key::o, ShortcutAction::open_workspace, false},
  };
  if (enable_undo_redo) {
    shortcuts.push_back({Key::z, ShortcutAction::undo, true});
    shortcuts.push_back({Key::y, ShortcutAction::redo, true});
  }
  return shortcuts;
}

void run_shortcut_action(ShortcutAction action, const KeyPress& press, const ShortcutServices& s) {
  const auto step = [&](const std::function<bool()>& undo_or_redo) {
    if (s.text_field_is_editing && s.text_field_is_editing())
      return;  // the field's own undo takes the keys
    if (undo_or_redo() && s.wake) s.wake();
  };
  switch (action) {
    case ShortcutAction::cycle_plot_tabs:
      s.cycle_plot_tabs(press.shift_down);
      break;
    case ShortcutAction::add_new_plot_tab:
      s.add_new_plot_tab();
      break;
    case ShortcutAction::close_active_plot_tab:
      s.close_active_plot_tab();
      break;
    case ShortcutAction::save_workspace:
      if (press.shift_down)
        s.save_workspace_dialog();
      else
        s.save_current_workspace();
      break;
    case ShortcutAction::new_workspace:
      s.new_workspace();
      break;
    case ShortcutAction::open_workspace:
      s.open_workspace();
      break;
    case ShortcutAction::undo:
      step(s.undo);
      break;
    case ShortcutAction::redo:
      step(s.redo);
      break;
  }
}

bool dispatch_shortcut(std::span<const Shortcut> shortcuts, const KeyPress& press,
                       const ShortcutServices& services) {
  if (!press.ctrl_down) return false;
  bool fired = false;
  for (const auto& shortcut : shortcuts) {
    if (shortcut.key != press.key || (press.repeat && !shortcut.repeats)) continue;
    run_shortcut_action(shortcut.action, press, services);
    fired = true;
  }
  return fired;
}

}  // namespace trazzo::core
