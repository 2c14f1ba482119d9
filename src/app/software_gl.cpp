#include "app/software_gl.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "core/logging.hpp"

namespace trazzo::app {

bool is_opengl_failure(std::string_view error_text) {
  return error_text.find("OpenGL") != std::string_view::npos ||
         error_text.find("GL3W") != std::string_view::npos;
}

void restart_with_software_rendering(char** argv) {
  const char* set = std::getenv(software_gl_variable);
  if (set && std::string_view(set) == "1")
    throw std::runtime_error(
        "OpenGL initialization failed even with Mesa3D software renderer. Your system may not "
        "support the required "
        "OpenGL version.");
#ifdef _WIN32
  // Windows has no software OpenGL 3 to switch to: the graphics driver must provide it.
  (void)argv;
  throw std::runtime_error(
      "OpenGL 3.3 could not be initialized. Update the graphics driver, or start the program on "
      "a machine with OpenGL 3.3 support.");
#else
  core::debug_logger().info("GPU not available, switching to the Mesa3D software renderer ({}=1)",
                            software_gl_variable);
  core::debug_logger().info("Restarting application with software rendering...");
  core::flush_logs();
  ::setenv(software_gl_variable, "1", 1);
  ::execv("/proc/self/exe", argv);
  throw std::runtime_error(std::string("Restart with software rendering failed: ") +
                           std::strerror(errno));
#endif
}

}  // namespace trazzo::app
