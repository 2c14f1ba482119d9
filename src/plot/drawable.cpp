#include "plot/drawable.hpp"

#include <algorithm>
#include <cmath>

#include "plot/imgui_backend.hpp"

namespace trazzo::plot {

float drawn_length(double px) {
  return px > 0 ? static_cast<float>(std::min(px, kLargestDrawnPixels)) : 0.0f;
}

void push_clip(ImDrawList& out, const Rect& r) {
  const ImVec2 a = to_imvec({r.x0, r.y0}), b = to_imvec({r.x1, r.y1});
  if (drawable(a) && drawable(b)) {
    out.PushClipRect(a, b, true);
  } else {
    out.PushClipRect({0, 0}, {0, 0}, true);
  }
}

}  // namespace trazzo::plot
