#pragma once
// The transform section of a plotted series' legend popup: "Transform x" with the Multiply,
// Divide and Add sliders of X, "Link files", "Transform y" with those of Y, and "Reset
// Transformations". Every slider tick redraws the series at once without an undo step; the
// whole drag, from press to release, is one step, as is the reset.

#include "plot/plot_item.hpp"

namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::plotting::transforms {

// Slider limits and drag speeds of the rows.
inline constexpr double factor_limit = 1e8;
inline constexpr double y_add_limit = 1e9;
inline constexpr float scale_speed = 0.01f;
inline constexpr float add_speed = 0.1f;
// An Add slider's drag speed when pressed, per unit of the visible span of its axis.
inline constexpr double add_speed_per_span = 0.005;

// Settles the series' starting factors (joining a linked group's X factors), stores them and
// appends the section to the item's popup. A failure is logged ("Error creating inline
// transform controls: ...") and leaves what was built so far.
void add_transform_controls(PlotTab& subplot, plot::PlotSeries& line);

}  // namespace trazzo::plotting::transforms
