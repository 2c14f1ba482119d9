#include "gui/kept_picture.hpp"

#include "gui/gl.hpp"

namespace trazzo::gui {

bool KeptPicture::holds(std::uint64_t print, int width, int height) const {
  return print_ == print && width_ == width && height_ == height;
}

bool KeptPicture::begin(int width, int height) {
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
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) return true;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  width_ = height_ = 0;
  return false;
}

void KeptPicture::end(std::uint64_t print) {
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
