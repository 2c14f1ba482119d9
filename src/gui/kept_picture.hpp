#pragma once
// The window's picture without what is drawn above all else (toasts), kept in an offscreen
// colour buffer of the window's size: a frame that changes only what lies on top copies it
// back and draws its own pixels over it, instead of rendering the whole window again.
// UI thread, with the window's OpenGL context current.

#include <cstdint>
#include <optional>

namespace trazzo::gui {

class KeptPicture {
 public:
  KeptPicture() = default;
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  // Whether it holds the picture of `print` at `width` x `height` pixels.
  bool holds(std::uint64_t print, int width, int height) const;
  // Makes the offscreen buffer the target of what is drawn next, at `width` x `height` pixels;
  // false (and the window's framebuffer still the target) when none can be made.
  bool begin(int width, int height);
  // After begin: what was drawn is the picture of `print`. The window's framebuffer is the
  // target again and shows it.
  void end(std::uint64_t print);
  // Copies the kept picture into the window's framebuffer.
  void show() const;
  // Holds no picture any more (the frame rendered without it).
  void forget() { print_.reset(); }
  // Lets the OpenGL objects go: the owner calls it while the context is still there.
  void release();

 private:
  unsigned framebuffer_ = 0;
  unsigned texture_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::optional<std::uint64_t> print_;
};

}  // namespace trazzo::gui
