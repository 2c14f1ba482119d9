#pragma once
// The bake's canvas on the GPU: an OpenGL framebuffer object on the UI thread, drawn into
// with the live plot's own line renderer, so that the frozen image is the live drawing.

#include <memory>

#include "plotting/raster/gpu_bake.hpp"

namespace trazzo::plotting::raster {

// Absent when the framebuffer object cannot be made (logged once per failure).
std::unique_ptr<BakeCanvas> open_fbo_canvas(const BakeArgs& args);

}  // namespace trazzo::plotting::raster
