#pragma once
// What a confidence band's own item keeps up in its legend popup (plotting/menus/band_popup
// builds the popup): the controls that follow every recalculation, found by their labels, and
// the hook through which a new band gets its popup.

#include <functional>
#include <memory>

#include "core/hooks.hpp"
#include "gui/widgets.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// Labels and settings of the popup's controls.
inline constexpr const char* kBandModeRadio = "##band_mode";
inline constexpr const char* kBandPercentSlider = "##band_percent";
inline constexpr const char* kBandAbsoluteSlider = "##band_absolute";
inline constexpr double kBandPercentSpeed = 0.1;
inline constexpr double kAbsoluteSpeedPerSpan = 0.005;

// The popup's controls that follow every recalculation: the mode choice and the two width
// sliders, each on a row of its own. Found in the band's popup; null while it has none.
struct BandModeControls {
  std::shared_ptr<gui::RadioButtons> mode;
  std::shared_ptr<gui::InputDouble> percent;
  std::shared_ptr<gui::InputDouble> absolute;
};
inline BandModeControls band_mode_controls(gui::Item& band) {
  return {band.find_as<gui::RadioButtons>(kBandModeRadio),
          band.find_as<gui::InputDouble>(kBandPercentSlider),
          band.find_as<gui::InputDouble>(kBandAbsoluteSlider)};
}

struct BandServices {
  // Builds a new band's popup as children of the band, once it is on its cell. Unset: the band
  // has no popup.
  std::function<void(plot::PlotSeries& band)> build_popup;
};
// Every hook above, for the wiring test; a hook added to BandServices goes here too.
constexpr auto hooks_of(std::type_identity<BandServices>) {
  return std::tuple{core::hook("build_popup", &BandServices::build_popup)};
}

}  // namespace trazzo::plotting
