#pragma once
// The legend popup of a confidence band (a right click on its legend entry): "Rename", the
// reference window's "Start" and "End" editors (numbers, or dates and times on a time axis),
// the "Percent" / "Absolute" choice with the width sliders, "Enable Mask" and "Delete". The
// controls change the band at once; each finished gesture (a slider released, a date-time
// applied, a click on the mode or the mask) is one "Adjust Confidence Band" step. A rename
// changes the label only: no undo step, and the next recalculation gives the band its
// generated label again. The controls the band keeps up are plotting/bands/band_legend_popup's.

#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// Builds the popup as children of `band` (a band on a cell).
void build_band_popup(plot::PlotSeries& band);

// Gives every confidence band built from now on its popup. Installing twice changes nothing.
void install_band_edit();

}  // namespace trazzo::plotting
