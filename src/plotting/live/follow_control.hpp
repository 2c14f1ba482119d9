#pragma once
// The plot toolbar's "Window:" control: the follow window of a plot tab that plots live data,
// with a menu of the choices. Hidden while the tab plots no live series.

#include <memory>

#include "gui/item.hpp"

namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::plotting::live {

// Builds the control at the end of `toolbar` (UI thread) and returns its layout.
std::shared_ptr<gui::Item> create_follow_dropdown(PlotTab& subplot, gui::Item& toolbar);

}  // namespace trazzo::plotting::live
