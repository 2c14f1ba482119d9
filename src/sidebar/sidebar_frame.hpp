#pragma once
// The sidebar column of the main window: the file tree's scrolling area and the footer bar
// with the selection count and the expand and collapse buttons, wired to the selection
// (empty-space clicks clear it, the count opens the footer menu).

#include <memory>

#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::sidebar {

struct SidebarFrame {
  std::shared_ptr<gui::ChildWindow> sidebar_window;
  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<gui::Text> selection_count_text;
  std::shared_ptr<gui::Button> expand_button;
  std::shared_ptr<gui::Button> collapse_button;
  std::shared_ptr<gui::Popup> footer_menu;
};

// Builds the sidebar as the next child of `body_row` and points the selection at it.
SidebarFrame build_sidebar_frame(gui::Item& body_row);

// Escape for the viewport's key handler: clears a non-empty selection unless a popup or a
// modal window is up or a text field is being edited. True when it cleared.
bool handle_escape(const gui::Item& root);

// Opens the footer menu: "Clear selection", and "Deselect hidden" while the search hides
// some selected rows.
void show_footer_menu(gui::Popup& menu);

void expand_all(gui::Item& file_area);
void collapse_all(gui::Item& file_area);

}  // namespace trazzo::sidebar
