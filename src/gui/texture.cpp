#include "gui/texture.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/span_trace.hpp"
#include "gui/gl.hpp"
#include "gui/picture_print.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::gui {

namespace {

// Textures waiting for their upload, and the generation of the current OpenGL context
// (a texture name from an older context is no longer valid).
std::vector<std::weak_ptr<Texture>>& dirty_textures() {
  static std::vector<std::weak_ptr<Texture>> list;
  return list;
}
unsigned g_generation = 1;

}  // namespace

std::shared_ptr<Texture> Texture::create(Image image, Filter filter) {
  std::shared_ptr<Texture> texture(new Texture());
  texture->filter_ = filter;
  if (!image.empty()) {
    texture->image_ = std::move(image);
    texture->dirty_ = true;
    dirty_textures().push_back(texture);
  }
  return texture;
}

Texture::~Texture() {
  if (gl_name_ && gl_generation_ == g_generation) delete_texture_after_frame(gl_name_);
}

void Texture::set_image(Image image) {
  TRAZZO_ASSERT_UI_THREAD();
  image_ = std::move(image);
  mark_dirty();
}

void Texture::copy_image(const Image& image) {
  TRAZZO_ASSERT_UI_THREAD();
  if (image.width != image_.width || image.height != image_.height ||
      image.rgba.size() != image_.rgba.size()) {
    image_ = image;
  } else {
    std::copy(image.rgba.begin(), image.rgba.end(), image_.rgba.begin());
  }
  mark_dirty();
}

void Texture::mark_dirty() {
  if (dirty_) return;
  dirty_ = true;
  dirty_textures().push_back(weak_from_this());
}

ImTextureID Texture::id() const {
  return gl_name_ && gl_generation_ == g_generation
             ? reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(gl_name_))
             : ImTextureID{};
}

void Texture::upload() {
  dirty_ = false;
  if (gl_generation_ != g_generation) gl_name_ = 0;
  if (image_.empty()) return;
  if (!gl_name_) uploaded_width_ = uploaded_height_ = 0;
  const core::span_trace::Scope span("texture upload");
  if (!gl_name_) {
    GLuint name = 0;
    glGenTextures(1, &name);
    gl_name_ = name;
    gl_generation_ = g_generation;
  }
  glBindTexture(GL_TEXTURE_2D, gl_name_);
  const GLint filter = filter_ == Filter::nearest ? GL_NEAREST : GL_LINEAR;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // An image of the size uploaded before goes into the storage the texture has: a software
  // renderer would otherwise allocate, and fault in page by page, megabytes of new storage
  // each time (a bake's progress, shown many times over).
  if (uploaded_width_ == image_.width && uploaded_height_ == image_.height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image_.width, image_.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    image_.rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image_.width, image_.height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image_.rgba.data());
    uploaded_width_ = image_.width;
    uploaded_height_ = image_.height;
  }
  gpu_content_changed();
}

void Texture::upload_dirty() {
  auto pending = std::move(dirty_textures());
  dirty_textures().clear();
  for (auto& weak : pending)
    if (auto texture = weak.lock(); texture && texture->dirty_) texture->upload();
}

void Texture::forget_gpu_objects() { ++g_generation; }

}  // namespace trazzo::gui
