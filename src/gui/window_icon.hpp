#pragma once
// The program's window icon, drawn by our own code: a blue rounded square with a white
// trace across it, at any pixel size.

#include "gui/image.hpp"

struct GLFWwindow;

namespace trazzo::gui {

Image draw_window_icon(int size);

// Gives the window the icon at the sizes window managers ask for most (16, 32, 48, 64).
void set_window_icon(GLFWwindow* window);

}  // namespace trazzo::gui
