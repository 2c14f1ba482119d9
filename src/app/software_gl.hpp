#pragma once
// When OpenGL cannot start, the program starts once more on Mesa's software renderer.

#include <string_view>

namespace trazzo::app {

inline constexpr const char* software_gl_variable = "LIBGL_ALWAYS_SOFTWARE";

// Whether a failure to create the GUI context is one of OpenGL.
bool is_opengl_failure(std::string_view error_text);

// Replaces the process by a new run of the program with the software renderer switched on,
// passing `argv` on. Throws std::runtime_error when this run already uses the software
// renderer, or when the restart fails.
void restart_with_software_rendering(char** argv);

}  // namespace trazzo::app
