#include <fmt/format.h>

#include "platform/file_dialog.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>

namespace trazzo::platform {

std::string x11_parent_window(std::uint64_t xid) {
  return xid ? fmt::format("x11:{:x}", xid) : std::string();
}

// The window's HWND in hexadecimal, which the native dialog takes back as its owner.
std::string parent_window_id(GLFWwindow* window) {
  if (!window) return {};
  HWND hwnd = glfwGetWin32Window(window);
  return hwnd ? fmt::format("hwnd:{:x}", reinterpret_cast<std::uintptr_t>(hwnd)) : std::string();
}

}  // namespace trazzo::platform
