#pragma once

#include "plot/plot_frame.hpp"

namespace trazzo::plot {

// Lays out a cell whose plot area is what its frame leaves after the padding, the title and
// the room every axis takes. `setup.plot_area` is the first guess (the last frame's area); the
// layout is done again while the room the axes need changes, at most a few times.
PlotLayout layout_in_frame(PlotSetup setup, const TextMeasurer& font);

}  // namespace trazzo::plot
