#pragma once
// The bake's canvas in memory, for a window drawn by a software renderer: the backdrop is read
// from the window once, as the frame that shows the plot renders, and the batches' lines are
// rasterised by a pool of threads (line_rasteriser.hpp) into a copy of it, each thread a band of
// columns, the same picture the line shader makes on screen. No OpenGL is touched off the UI
// thread: the renderer's threads draw the window's frames alone, and the UI thread uploads the
// picture as the bake's progress and, cut out, as the frozen image.

#include <memory>
#include <optional>

#include "plotting/raster/gpu_bake.hpp"

namespace trazzo::plotting::raster {

// Never absent for a canvas of at least 2 x 2 pixels.
std::unique_ptr<BakeCanvas> open_cpu_canvas(const BakeArgs& args, plot::Plot& plot);

// UI thread: whether bakes draw in memory rather than through OpenGL, decided once from the
// renderer of the first context asked in (Mesa's llvmpipe, softpipe and swrast draw in
// software), unless `bake_in_memory` chose.
bool bakes_in_memory();
// Tests: bakes draw in memory when true, through OpenGL when false, as the renderer says when
// absent.
void bake_in_memory(std::optional<bool> chosen);

}  // namespace trazzo::plotting::raster
