#pragma once
// The transform section of a plotted series' legend popup: "Transform x" with the Multiply,
// Divide and Add sliders of X, "Link files", "Transform y" with those of Y, and "Reset
// Transformations". Every slider tick redraws the series at once without an undo step; the
// whole drag, from press to release, is one step, as is the reset.

#include <memory>

#include "document/fwd.hpp"
#include "gui/widgets.hpp"
#include "plot/plot_item.hpp"
#include "plotting/transforms/transform_math.hpp"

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

// Settles the series' starting factors in `record`, the record the new item shows (which takes
// a linked group's X factors and "Link files" flag when it joins one), and appends the section
// to the item's popup. A failure is logged ("Error creating inline transform controls: ...")
// and leaves what was built so far.
void add_transform_controls(PlotTab& subplot, plot::PlotSeries& line, document::Series& record);

// The section's slider of one factor and its "Link files" box, found in the item's popup; null
// while the popup has none.
std::shared_ptr<gui::InputDouble> transform_slider(const plot::PlotSeries& line, Factor factor);
std::shared_ptr<gui::Checkbox> link_files_box(const plot::PlotSeries& line);

}  // namespace trazzo::plotting::transforms
