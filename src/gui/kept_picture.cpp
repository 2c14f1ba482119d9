#include "gui/kept_picture.hpp"

#include <algorithm>

#include "gui/gl.hpp"

namespace trazzo::gui {

bool KeptPicture::holds(std::uint64_t rest, int width, int height) const {
  return print_ && print_->rest == rest && width_ == width && height_ == height;
}

PixelRect KeptPicture::changed_pixels(std::span<const LayerPatch> patches) const {
  PixelRect changed;
  if (!print_) return changed;
  const auto find = [](std::span<const LayerPatch> in, const LayerPatch& patch) {
    return std::find_if(in.begin(), in.end(),
                        [&patch](const LayerPatch& other) { return other.key == patch.key; });
  };
  const std::span<const LayerPatch> kept = print_->patches;
  for (const LayerPatch& patch : patches) {
    const auto before = find(kept, patch);
    if (before == kept.end())
      changed = united(changed, patch.rect);
    else if (!(*before == patch))
      changed = united(changed, united(before->rect, patch.rect));
  }
  for (const LayerPatch& patch : kept)
    if (find(patches, patch) == patches.end()) changed = united(changed, patch.rect);
  return changed;
}

void KeptPicture::keep(const UnderPrint& print, int width, int height) {
  print_.reset();
  if (!framebuffer_) {
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &texture_);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  if (width != width_ || height != height_) {
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    width_ = width;
    height_ = height;
  }
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!complete) {
    width_ = height_ = 0;
    return;
  }
  glDisable(GL_SCISSOR_TEST);  // a blit is clipped by it
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  print_ = print;
}

void KeptPicture::begin_patch(const PixelRect& rect, const ImVec4& clear) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  glEnable(GL_SCISSOR_TEST);
  glScissor(rect.x0, height_ - rect.y1, rect.x1 - rect.x0, rect.y1 - rect.y0);
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

void KeptPicture::end(const UnderPrint& print) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  print_ = print;
  show();
}

void KeptPicture::show() const {
  glDisable(GL_SCISSOR_TEST);  // a blit is clipped by it
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

void KeptPicture::release() {
  if (framebuffer_) glDeleteFramebuffers(1, &framebuffer_);
  if (texture_) delete_texture_after_frame(texture_);
  framebuffer_ = texture_ = 0;
  width_ = height_ = 0;
  print_.reset();
}

}  // namespace trazzo::gui
