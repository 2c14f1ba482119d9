#pragma once
// The cell's "Add Annotations" menu: one entry for each kind of markup the user adds by hand
// (plotting/annotations/annotation_kinds.hpp), each with the Ctrl shortcut that does the same.
// An entry adds its item through its command, one step of the history of the cell's tab.

#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "plot/plot_item.hpp"

namespace trazzo::plotting {

class PlotCell;

// Where the user asked for a new item: the pointer in the cell's units as the menu opened or
// the shortcut was pressed.
struct AnnotationPlace {
  double x = 0;   // on X1
  double y = 0;   // on Y1
  double y2 = 0;  // on Y2
  // Where a dialog the new item opens is centred; none: at the pointer.
  std::optional<ImVec2> dialog_at;
};

struct AnnotationMenuEntry {
  // The kind's record "type".
  std::string_view type;
  std::string_view text;
  // The shortcut as the menu shows it, and the GLFW key pressed with either Ctrl key.
  std::string_view shortcut;
  int key = 0;
  void (*add)(PlotCell& cell, const AnnotationPlace& at) = nullptr;
};

// The entries from the top of the menu.
const std::vector<AnnotationMenuEntry>& annotation_menu_entries();

// Y2 when every visible series of the cell is on Y2, else Y1.
plot::AxisSlot hline_target_axis(const PlotCell& cell);
// A horizontal line at the pointer's height on the axis hline_target_axis picks.
void add_hline_at(PlotCell& cell, const AnnotationPlace& at);
void add_vline_at(PlotCell& cell, const AnnotationPlace& at);
void add_linked_vline_at(PlotCell& cell, const AnnotationPlace& at);
// Places a text label and opens its editor, centred on `at.dialog_at` or else at the pointer.
void add_text_annotation_at(PlotCell& cell, const AnnotationPlace& at);

}  // namespace trazzo::plotting
