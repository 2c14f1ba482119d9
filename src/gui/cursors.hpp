#pragma once
// The viewport's mouse cursors. GLFW 3.3 has no diagonal or all-direction resize cursor,
// so those are drawn here and made with glfwCreateCursor.

#include <array>

#include <imgui.h>

#include "gui/image.hpp"

struct GLFWcursor;
struct GLFWwindow;

namespace trazzo::gui {

// The picture of a cursor GLFW lacks (ResizeAll, ResizeNESW, ResizeNWSE, NotAllowed);
// empty for the others. The hot spot is the image centre.
Image cursor_image(ImGuiMouseCursor cursor);

class Cursors {
 public:
  Cursors();
  ~Cursors();
  Cursors(const Cursors&) = delete;
  Cursors& operator=(const Cursors&) = delete;

  // Shows the cursor Dear ImGui asks for in the window.
  void apply(GLFWwindow* window, ImGuiMouseCursor cursor);

 private:
  std::array<GLFWcursor*, ImGuiMouseCursor_COUNT> cursors_{};
  ImGuiMouseCursor shown_ = ImGuiMouseCursor_Arrow;
};

}  // namespace trazzo::gui
