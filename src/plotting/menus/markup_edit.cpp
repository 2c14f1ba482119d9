#include "plotting/menus/markup_edit.hpp"

#include "core/app_context.hpp"
#include "plotting/annotations/markup_steps.hpp"
#include "plotting/commands/annotations.hpp"

namespace trazzo::plotting {

void install_markup_edit() {
  auto& steps = core::app().services<MarkupStepServices>();
  steps.move_vline = [](const gui::Item& line, double to, double from) {
    return markup_command<MoveVLineCommand>(line, to, from);
  };
  steps.move_hline = [](const gui::Item& line, double to, double from) {
    return markup_command<MoveHLineCommand>(line, to, from);
  };
  steps.move_linked_vline = [](const gui::Item& line, double to, double from) {
    return markup_command<MoveLinkedVLineCommand>(line, to, from);
  };
  steps.move_text = [](const gui::Item& label, double x, double y, std::pair<double, double> from) {
    return markup_command<MoveTextAnnotationCommand>(label, x, y, from);
  };
  steps.edit_text = [](const gui::Item& label, const std::string& text) {
    return markup_command<EditTextAnnotationCommand>(label, text);
  };
}

}  // namespace trazzo::plotting
