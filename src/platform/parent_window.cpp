#include <fmt/format.h>

#include "platform/file_dialog.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

// The two X11 entry points of GLFW's native access, declared as glfw3native.h declares them
// (Window is an XID); the header itself would want the XRandR development headers too.
extern "C" {
struct _XDisplay;
_XDisplay* glfwGetX11Display(void);
unsigned long glfwGetX11Window(GLFWwindow* window);
}

namespace trazzo::platform {

std::string x11_parent_window(std::uint64_t xid) {
  return xid ? fmt::format("x11:{:x}", xid) : std::string();
}

std::string parent_window_id(GLFWwindow* window) {
  if (!window) return {};
  // The X11 display is none when GLFW runs without X11; then the window has no XID.
  if (!glfwGetX11Display()) return {};
  return x11_parent_window(glfwGetX11Window(window));
}

}  // namespace trazzo::platform
