#include "platform/dark_title_bar.hpp"

#ifdef _WIN32

#include <exception>
#include <vector>

#include <dwmapi.h>
#include <windows.h>

#include "core/logging.hpp"

namespace trazzo::platform {
namespace {

constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1 = 19;
constexpr UINT WM_NCACTIVATE_MESSAGE = 0x86;

const core::Logger& logger() {
  static const core::Logger instance = core::get_logger("PLATFORM");
  return instance;
}

struct Search {
  DWORD process_id;
  std::vector<HWND> found;
};

BOOL CALLBACK collect_window(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  if (!IsWindowVisible(window)) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner != search->process_id) return TRUE;
  if (GetParent(window) != nullptr) return TRUE;
  search->found.push_back(window);
  return TRUE;
}

}  // namespace

std::optional<WindowHandle> get_current_process_window_handle() {
  Search search{GetCurrentProcessId(), {}};
  EnumWindows(collect_window, reinterpret_cast<LPARAM>(&search));
  if (search.found.empty()) return std::nullopt;
  return reinterpret_cast<WindowHandle>(search.found.front());
}

bool set_window_dark_mode(WindowHandle handle) {
  try {
    const HWND window = reinterpret_cast<HWND>(handle);
    const INT32 on = 1;
    HRESULT result = DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE, &on, sizeof on);
    if (result != 0)
      result =
          DwmSetWindowAttribute(window, DWMWA_USE_IMMERSIVE_DARK_MODE_BEFORE_20H1, &on, sizeof on);
    if (result == 0) {
      SendMessageW(window, WM_NCACTIVATE_MESSAGE, 0, 0);
      SendMessageW(window, WM_NCACTIVATE_MESSAGE, 1, 0);
      logger().info("Successfully set window to dark mode!");
      return true;
    }
    logger().error("Failed to set dark mode. Error code: {}", static_cast<long>(result));
    return false;
  } catch (const std::exception& e) {
    logger().error("Error setting dark mode: {}", e.what());
    return false;
  }
}

bool apply_dark_mode_to_current_window() {
  const auto window = get_current_process_window_handle();
  if (window && *window != 0) return set_window_dark_mode(*window);
  logger().warning("Could not find window handle for current process");
  return false;
}

}  // namespace trazzo::platform

#else

namespace trazzo::platform {

std::optional<WindowHandle> get_current_process_window_handle() { return std::nullopt; }
bool set_window_dark_mode(WindowHandle) { return false; }
bool apply_dark_mode_to_current_window() { return false; }

}  // namespace trazzo::platform

#endif
