#pragma once
// What a plotted series' own item keeps up in the transform section of its legend popup
// (plotting/menus/transform_popup builds the section): the controls that show the series'
// factors and its "Link files" flag, found by their labels.

#include <memory>
#include <string>

#include "gui/widgets.hpp"
#include "plot/plot_item.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting::transforms {

// Slider limits and drag speeds of the rows.
inline constexpr double factor_limit = 1e8;
inline constexpr double y_add_limit = 1e9;
inline constexpr float scale_speed = 0.01f;
inline constexpr float add_speed = 0.1f;
// An Add slider's drag speed when pressed, per unit of the visible span of its axis.
inline constexpr double add_speed_per_span = 0.005;

inline constexpr const char* link_files_label = "Link files";
// A factor's slider is named by the factor, unseen.
std::string transform_slider_label(Factor factor);

// The section's slider of one factor and its "Link files" box, found in the item's popup; null
// while the popup has none.
std::shared_ptr<gui::InputDouble> transform_slider(const plot::PlotSeries& line, Factor factor);
std::shared_ptr<gui::Checkbox> link_files_box(const plot::PlotSeries& line);

}  // namespace trazzo::plotting::transforms
