#pragma once
// The plot toolbar's export buttons act through the program's export, which the shell lends
// here; and the screenshot buttons' tooltips, which a screenshot hides while it captures.

#include <functional>
#include <memory>
#include <vector>

#include "core/app_context.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

class PlotTab;

struct ToolbarActions {
  std::function<void()> take_screenshot;
  std::function<void(PlotTab&)> export_svg;
};

// Shows or hides the tooltip of every plot tab's screenshot button. UI thread.
void show_screenshot_tooltips(bool show);
// Enters a screenshot button's tooltip (the toolbar does, as it builds).
void register_screenshot_tooltip(const std::shared_ptr<gui::Item>& tooltip);

}  // namespace trazzo::plotting
