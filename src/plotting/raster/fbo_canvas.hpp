#pragma once
// The bake's canvas on the GPU: two OpenGL framebuffer objects, one holding a copy of the live
// plot's backdrop as the next frame renders it, the other that copy drawn over batch by batch
// with the live plot's own line renderer, laid out as the window's own framebuffer, so that the
// frozen image is the live drawing to the last level. The batches draw on the bake thread
// (bake_thread.hpp) where it has a context, else on the UI thread; the rest is the UI thread's.

#include <memory>

#include "plotting/raster/gpu_bake.hpp"

namespace trazzo::plotting::raster {

// Absent when the framebuffer object cannot be made (logged once per failure).
std::unique_ptr<BakeCanvas> open_fbo_canvas(const BakeArgs& args, plot::Plot& plot);

// Copies a few pixels of the current window the way a canvas copies its backdrop, once per
// OpenGL context: a software renderer (Mesa's llvmpipe) compiles what a copy from the window
// into a texture needs on its first use, tens of milliseconds, which would otherwise stall
// the frame of the first bake.
void prepare_backdrop_copy();
// Draws a tiny line the way a canvas draws its batches, once per OpenGL context, for the same
// reason: the first batch of the first bake would pay for it.
void prepare_batch_drawing();

}  // namespace trazzo::plotting::raster
