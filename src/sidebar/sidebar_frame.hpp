#pragma once
// Wiring of the sidebar that the main window builds: the file tree's scrolling area gets the
// selection, the empty-space click, the desktop file drop and the footer menu; the footer
// count mirrors the selection; Escape and the expand and collapse buttons act on the tree.

#include <memory>

#include "gui/viewport.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::sidebar {

// Call once, after the main window has built the file area and the count text.
// `viewport` is where the loading queue asks about time columns; whether `sidebar_window` (the
// window holding the file area, when there is one) shows is what the queue's worker logs.
void wire_sidebar(gui::Viewport& viewport, const std::shared_ptr<gui::ChildWindow>& file_area,
                  const std::shared_ptr<gui::Text>& selection_count_text,
                  const std::shared_ptr<gui::Item>& sidebar_window = nullptr);

// Escape for the viewport's key handler: clears a non-empty selection unless a popup or a
// modal window is up or a text field is being edited. True when it cleared.
bool handle_escape(const gui::Item& root);

void expand_all(gui::Item& file_area);
void collapse_all(gui::Item& file_area);

}  // namespace trazzo::sidebar
