#pragma once
// The undo steps of what a markup item's own gestures did: a line or a label dragged, a label's
// text typed. The cell's menus (plotting/menus/markup_edit) make them from the record the item
// shows, each one step of the history of the tab that holds it; a hook gives null for an item
// that shows no record, whose gesture then records nothing. Unset: the gestures record nothing.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "commands/command.hpp"
#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "gui/item.hpp"

namespace trazzo::plotting {

struct MarkupStepServices {
  using Step = std::shared_ptr<commands::Command>;
  using LineMove = std::function<Step(const gui::Item& line, double to, double from)>;
  // A vertical, horizontal or linked vertical line dragged from `from` to `to`.
  LineMove move_vline;
  LineMove move_hline;
  LineMove move_linked_vline;
  // A text label dragged from `from` to (x, y).
  std::function<Step(const gui::Item& label, double x, double y, std::pair<double, double> from)>
      move_text;
  // A text label given `text`.
  std::function<Step(const gui::Item& label, const std::string& text)> edit_text;
};
// Every hook above, for the wiring test; a hook added to MarkupStepServices goes here too.
constexpr auto hooks_of(std::type_identity<MarkupStepServices>) {
  return std::tuple{core::hook("move_vline", &MarkupStepServices::move_vline),
                    core::hook("move_hline", &MarkupStepServices::move_hline),
                    core::hook("move_linked_vline", &MarkupStepServices::move_linked_vline),
                    core::hook("move_text", &MarkupStepServices::move_text),
                    core::hook("edit_text", &MarkupStepServices::edit_text)};
}

// The step the hook `member` makes of `args`; none while it is unset.
template <class Hook, class... Args>
MarkupStepServices::Step markup_step(Hook MarkupStepServices::*member, Args&&... args) {
  const Hook& make = core::app().services<MarkupStepServices>().*member;
  return make ? make(std::forward<Args>(args)...) : nullptr;
}

}  // namespace trazzo::plotting
