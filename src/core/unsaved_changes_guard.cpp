#include "core/unsaved_changes_guard.hpp"

#include <atomic>
#include <memory>

namespace trazzo::core {

std::optional<GuardAnswer> guard_answer_for_key(Key key) {
  switch (key) {
    case Key::escape:
      return GuardAnswer::cancel;
    case Key::enter:
      return GuardAnswer::save;
    default:
      return std::nullopt;
  }
}

std::string unsaved_changes_message(std::string_view name, std::string_view action) {
  std::string message = "Save changes to \"";
  message += name;
  message += "\" before ";
  message += action;
  message += "?";
  return message;
}

void guard_unsaved_changes(const WorkspaceState& state, const GuardServices& services,
                           std::function<void()> on_proceed, std::string_view action) {
  if (!state.is_bound() || !state.dirty()) {
    on_proceed();
    return;
  }
  if (services.close_all_popups) services.close_all_popups();

  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [answered, on_proceed = std::move(on_proceed),
                 save = services.save_current_workspace](GuardAnswer choice) {
    if (answered->exchange(true)) return;  // nothing of the prompt survives its first answer
    switch (choice) {
      case GuardAnswer::cancel:
        break;
      case GuardAnswer::dont_save:
        on_proceed();
        break;
      case GuardAnswer::save:
        save(on_proceed);
        break;
    }
  };
  services.ask(unsaved_changes_message(state.name(), action), std::move(answer));
}

}  // namespace trazzo::core
