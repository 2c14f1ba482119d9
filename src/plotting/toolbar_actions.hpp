#pragma once
// The plot toolbar's export buttons act through the program's export, which the shell lends
// here; and the screenshot buttons' tooltips, which a screenshot hides while it captures.

#include <functional>
#include <memory>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"

namespace trazzo::gui {
class Item;
}

namespace trazzo::plotting {

class PlotTab;

struct ToolbarActions {
  std::function<void()> take_screenshot;
  std::function<void(PlotTab&)> export_svg;
};
// Every hook above, for the wiring test; a hook added to ToolbarActions goes here too.
constexpr auto hooks_of(std::type_identity<ToolbarActions>) {
  return std::tuple{core::hook("take_screenshot", &ToolbarActions::take_screenshot),
                    core::hook("export_svg", &ToolbarActions::export_svg)};
}

// Shows or hides the tooltip of every plot tab's screenshot button. UI thread.
void show_screenshot_tooltips(bool show);
// Enters a screenshot button's tooltip (the toolbar does, as it builds).
void register_screenshot_tooltip(const std::shared_ptr<gui::Item>& tooltip);

}  // namespace trazzo::plotting
