#include "platform/memory.hpp"

#include "core/logging.hpp"

#ifdef _WIN32
#include <windows.h>
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace trazzo::platform {

bool trim_process_memory() {
  // No cycle collector runs here: every object is freed by its owner.
  core::debug_logger().debug("GC collected 0 objects before memory trim");
#ifdef _WIN32
  if (!SetProcessWorkingSetSizeEx(GetCurrentProcess(), static_cast<SIZE_T>(-1), static_cast<SIZE_T>(-1),
                                  QUOTA_LIMITS_HARDWS_MIN_DISABLE)) {
    core::error_logger().error("SetProcessWorkingSetSizeEx failed with error code: {}", GetLastError());
    return false;
  }
  core::debug_logger().debug("Windows memory trim successful");
  return true;
#elif defined(__linux__) && defined(__GLIBC__)
  if (malloc_trim(0) != 0) {
    core::debug_logger().debug("Linux malloc_trim successful");
    return true;
  }
  core::debug_logger().debug("Linux malloc_trim returned 0 (no memory released)");
  return false;
#elif defined(__APPLE__)
  core::debug_logger().debug("Memory trim not available on macOS, GC only");
  return true;
#else
  core::debug_logger().warning("Memory trim not implemented for this system");
  return false;
#endif
}

void freeze_long_lived() { core::debug_logger().debug("GC: 0 objects frozen"); }

}  // namespace trazzo::platform
