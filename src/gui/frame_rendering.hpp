#pragma once
// Whether the window's frame renders now, from its draw data to the swap. On a software
// renderer the renderer's own threads draw the frame's pixels in that time, and the frame waits
// for the slowest of them: heavy work of ours that keeps every core busy (a bake drawn in
// memory) steps aside meanwhile, so that they find the cores free.

#include <chrono>

namespace trazzo::gui {

// UI thread: marks the frame rendering while it lives.
class FrameRendering {
 public:
  FrameRendering();
  ~FrameRendering();
  FrameRendering(const FrameRendering&) = delete;
  FrameRendering& operator=(const FrameRendering&) = delete;
};

// Any thread but the UI thread: returns once no frame renders, or after `limit` at most (a frame
// that takes longer holds the work up no further).
void wait_while_frame_renders(std::chrono::milliseconds limit = std::chrono::milliseconds(50));

}  // namespace trazzo::gui
