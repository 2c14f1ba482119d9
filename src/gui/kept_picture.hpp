#pragma once
// The window's picture without what is drawn above all else (toasts), kept in an offscreen
// colour buffer of the window's size: a frame that changes only what lies on top copies it
// back and draws its own pixels over it, instead of rendering the whole window again; a frame
// that changes only small layers of their own in it (a counter) renders their pixels again
// into it first. A whole frame is drawn straight into the window and copied here only when a
// frame before it drew the same under layer (then what changes lies over it or in its own
// layers), when it reads its own pixels, or when it was costly to render (many live lines: a
// pointer move after it would draw them all again), while the cheap frames of a window that
// changes throughout copy nothing (on a software renderer each copy waits for the frame's
// rendering to end).
// UI thread, with the window's OpenGL context current.

#include <optional>
#include <span>

#include <imgui.h>

#include "gui/picture_print.hpp"

namespace trazzo::gui {

class KeptPicture {
 public:
  KeptPicture() = default;
  KeptPicture(const KeptPicture&) = delete;
  KeptPicture& operator=(const KeptPicture&) = delete;

  // Whether it holds a picture at `width` x `height` pixels whose under layer has `rest`
  // besides its own layers.
  bool holds(std::uint64_t rest, int width, int height) const;
  // Where a frame whose under layer has the same rest and `patches` differs from the kept
  // picture: the rects of the patches that changed, came or went (empty: nowhere).
  PixelRect changed_pixels(std::span<const LayerPatch> patches) const;
  // Copies what the window's framebuffer holds at `width` x `height` pixels, the picture of
  // `print` (none kept when no offscreen buffer can be made).
  void keep(const UnderPrint& print, int width, int height);
  // While it holds a picture: makes it the target of what is drawn next, with `rect` cleared to
  // `clear`, to draw the pixels there again.
  void begin_patch(const PixelRect& rect, const ImVec4& clear);
  // After begin_patch: what was drawn is the picture of `print`. The window's framebuffer is
  // the target again and shows it.
  void end(const UnderPrint& print);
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
  std::optional<UnderPrint> print_;
};

}  // namespace trazzo::gui
