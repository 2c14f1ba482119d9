#include "gui/gl.hpp"

#include <atomic>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/ui_queue.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#ifdef _WIN32
#define TRAZZO_GL_DEFINE(type, name) type trazzo_##name = nullptr;
TRAZZO_GL_FUNCTIONS(TRAZZO_GL_DEFINE)
#undef TRAZZO_GL_DEFINE
#endif

namespace trazzo::gui {

void load_gl_functions() {
#ifdef _WIN32
#define TRAZZO_GL_LOAD(type, name)                                   \
  trazzo_##name = reinterpret_cast<type>(glfwGetProcAddress(#name)); \
  if (!trazzo_##name && std::string_view(#name) != "glClipControl")  \
    throw std::runtime_error("OpenGL 3.3 function " #name            \
                             " is missing: update the graphics "     \
                             "driver");
  TRAZZO_GL_FUNCTIONS(TRAZZO_GL_LOAD)
#undef TRAZZO_GL_LOAD
#endif
}

namespace {
std::atomic<bool> clip_control_ignored{false};

struct NamesAfterFrame {
  std::vector<GLuint> textures;
  std::vector<GLuint> buffers;
};
NamesAfterFrame& names_after_frame() {
  static NamesAfterFrame names;
  return names;
}
}  // namespace

void delete_texture_after_frame(unsigned name) {
  TRAZZO_ASSERT_UI_THREAD();
  if (name) names_after_frame().textures.push_back(name);
}

void delete_buffer_after_frame(unsigned name) {
  TRAZZO_ASSERT_UI_THREAD();
  if (name) names_after_frame().buffers.push_back(name);
}

void delete_names_after_frame() {
  NamesAfterFrame& names = names_after_frame();
  if (!names.textures.empty())
    glDeleteTextures(static_cast<GLsizei>(names.textures.size()), names.textures.data());
  if (!names.buffers.empty())
    glDeleteBuffers(static_cast<GLsizei>(names.buffers.size()), names.buffers.data());
  names.textures.clear();
  names.buffers.clear();
}

void ignore_clip_control(bool ignored) { clip_control_ignored = ignored; }

namespace {
std::vector<std::function<void()>>& close_hooks() {
  static std::vector<std::function<void()>> hooks;
  return hooks;
}
}  // namespace

void on_context_close(std::function<void()> before) { close_hooks().push_back(std::move(before)); }

void context_closing() {
  for (const auto& hook : close_hooks()) hook();
}

bool has_clip_control() {
  if (clip_control_ignored) return false;
#ifdef _WIN32
  return trazzo_glClipControl != nullptr;
#else
  return glfwGetProcAddress("glClipControl") != nullptr;
#endif
}

}  // namespace trazzo::gui
