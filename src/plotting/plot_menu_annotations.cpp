#include "plotting/plot_menu_annotations.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <any>
#include <string>
#include <utility>

#include "commands/bus.hpp"
#include "core/strings.hpp"
#include "document/model.hpp"
#include "gui/dialogs.hpp"
#include "plotting/commands/annotations.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

using document::live_document;

const std::vector<AnnotationMenuEntry>& annotation_menu_entries() {
  static const std::vector<AnnotationMenuEntry> entries = {
      {"HorizontalLineAnnotation", "Add horizontal line", "Ctrl+-", GLFW_KEY_MINUS, add_hline_at},
      {"VerticalLineAnnotation", "Add vertical line", "Ctrl+I", GLFW_KEY_I, add_vline_at},
      {"LinkedVLine", "Add linked vertical line", "Ctrl+L", GLFW_KEY_L, add_linked_vline_at},
      {"DragPoint", "Add draggable text label", "Ctrl+P", GLFW_KEY_P, add_text_annotation_at},
  };
  return entries;
}

plot::AxisSlot hline_target_axis(const PlotCell& cell) {
  bool any_visible = false;
  for (const auto& series : cell.series_items()) {
    if (!series->enabled()) continue;
    any_visible = true;
    if (series->y_axis != plot::AxisSlot::Y2) return plot::AxisSlot::Y1;
  }
  return any_visible ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
}

namespace {

// The add command C on the cell, one step of its tab's history; gives the new record's uid.
template <class C, class... Args>
document::Id add_on_cell(PlotCell& cell, Args&&... args) {
  return std::any_cast<document::Id>(commands::bus().dispatch(
      tab_command<C>(cell.grid().record_uid(), cell.record_uid(), std::forward<Args>(args)...)));
}

}  // namespace

void add_hline_at(PlotCell& cell, const AnnotationPlace& at) {
  const bool y2 = hline_target_axis(cell) == plot::AxisSlot::Y2;
  add_on_cell<AddHLineCommand>(cell, y2 ? at.y2 : at.y, y2 ? "Y2" : "Y1");
}

void add_vline_at(PlotCell& cell, const AnnotationPlace& at) {
  add_on_cell<AddVLineCommand>(cell, at.x);
}

void add_linked_vline_at(PlotCell& cell, const AnnotationPlace& at) {
  add_on_cell<AddLinkedVLineCommand>(cell, at.x);
}

void add_text_annotation_at(PlotCell& cell, const AnnotationPlace& at) {
  const std::string text = "New Annotation";
  const document::Id tab = cell.grid().record_uid();
  const document::Id markup = add_on_cell<AddTextAnnotationCommand>(cell, text, at.x, at.y);
  gui::show_text_edit_dialog(
      "Edit Annotation Text", text,
      [tab, markup](const std::string& edited) {
        // A blank text, or a label gone meanwhile, changes nothing.
        if (core::trim(edited).empty() || !live_document().holds_markup(markup)) return;
        commands::bus().dispatch(tab_command<EditTextAnnotationCommand>(tab, markup, edited));
      },
      gui::DialogSize::width, "Annotation text", at.dialog_at.value_or(ImGui::GetIO().MousePos));
}

}  // namespace trazzo::plotting
