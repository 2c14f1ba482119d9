#pragma once
// The legend popup of a confidence band (a right click on its legend entry): "Rename", the
// reference window's "Start" and "End" editors (numbers, or dates and times on a time axis),
// the "Percent" / "Absolute" choice with the width sliders, "Enable Mask" and "Delete". The
// controls change the band at once; each finished gesture (a slider released, a date-time
// applied, a click on the mode or the mask) is one "Adjust Confidence Band" step. A rename
// changes the label only: no undo step, and the next recalculation gives the band its
// generated label again.

#include <memory>

#include "gui/widgets.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// Labels and settings of the popup's controls.
inline constexpr const char* kBandModeRadio = "##band_mode";
inline constexpr const char* kBandPercentSlider = "##band_percent";
inline constexpr const char* kBandAbsoluteSlider = "##band_absolute";
inline constexpr double kBandPercentSpeed = 0.1;
inline constexpr double kAbsoluteSpeedPerSpan = 0.005;

// Builds the popup as children of `band` (a band on a cell).
void build_band_popup(plot::PlotSeries& band);

// The popup's controls that follow every recalculation: the mode choice and the two width
// sliders, each on a row of its own. Found in the band's popup; null while it has none.
struct BandModeControls {
  std::shared_ptr<gui::RadioButtons> mode;
  std::shared_ptr<gui::InputDouble> percent;
  std::shared_ptr<gui::InputDouble> absolute;
};
BandModeControls band_mode_controls(gui::Item& band);

}  // namespace trazzo::plotting
