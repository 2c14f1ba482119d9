#pragma once
// The program's start-up: every hook the features ask of the shell, filled in one sequence once
// the main window's parts stand. create_main_ui calls it before it makes the first book.

#include <memory>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/context.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"

namespace trazzo::app {

// The parts of the main window that the hooks reach.
struct WindowParts {
  gui::Context& context;
  gui::Appearance& appearance;
  std::shared_ptr<gui::InputText> search_bar;
  std::shared_ptr<gui::ChildWindow> file_area;
  std::shared_ptr<gui::Text> selection_count_text;
  std::shared_ptr<gui::ChildWindow> split_view_area;
  std::shared_ptr<gui::Button> view_toggle;  // the sidebar header's Tree/Split button
  std::shared_ptr<gui::TabBar> book_bar;
};

void start_up(const WindowParts& parts);

}  // namespace trazzo::app
