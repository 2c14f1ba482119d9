#pragma once
// A texture the GUI draws. It keeps its image in memory and a dirty flag; the viewport
// uploads dirty textures at the start of the next frame, so OpenGL stays on the UI thread.

#include <memory>

#include <imgui.h>

#include "gui/image.hpp"

namespace trazzo::gui {

class Texture : public std::enable_shared_from_this<Texture> {
 public:
  // How a drawn pixel samples the image: blended from the nearest four pixels, or the nearest
  // one alone (an image drawn pixel for pixel, exactly as it is).
  enum class Filter { linear, nearest };
  static std::shared_ptr<Texture> create(Image image = {}, Filter filter = Filter::linear);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  void set_image(Image image);
  // The same for a copy of `image`, made into the pixels the texture holds when the sizes
  // match: no memory is taken or given back for an image shown again and again.
  void copy_image(const Image& image);
  const Image& image() const { return image_; }
  ImVec2 size() const {
    return {static_cast<float>(image_.width), static_cast<float>(image_.height)};
  }
  // Zero until the first upload.
  ImTextureID id() const;
  bool dirty() const { return dirty_; }

  // Viewport side: uploads every texture changed since the last frame.
  static void upload_dirty();
  // Viewport side: the OpenGL context is going away; texture names die with it.
  static void forget_gpu_objects();

 private:
  Texture() = default;
  void mark_dirty();
  void upload();

  Image image_;
  Filter filter_ = Filter::linear;
  unsigned gl_name_ = 0;
  unsigned gl_generation_ = 0;
  int uploaded_width_ = 0;  // the size of the texture's storage
  int uploaded_height_ = 0;
  bool dirty_ = false;
};

}  // namespace trazzo::gui
