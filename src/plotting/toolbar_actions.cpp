#include "plotting/toolbar_actions.hpp"

#include <algorithm>

#include "gui/item.hpp"

namespace trazzo::plotting {

namespace {

std::vector<std::weak_ptr<gui::Item>>& screenshot_tooltips() {
  static std::vector<std::weak_ptr<gui::Item>> tooltips;
  return tooltips;
}

// Whether the tooltips show now; a toolbar made during a capture starts with them hidden.
bool& screenshot_tooltips_shown() {
  static bool shown = true;
  return shown;
}

}  // namespace

void show_screenshot_tooltips(bool show) {
  screenshot_tooltips_shown() = show;
  auto& tooltips = screenshot_tooltips();
  std::erase_if(tooltips, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : tooltips)
    if (auto tooltip = weak.lock()) tooltip->set_show(show);
}

void register_screenshot_tooltip(const std::shared_ptr<gui::Item>& tooltip) {
  tooltip->set_show(screenshot_tooltips_shown());
  screenshot_tooltips().push_back(tooltip);
}

}  // namespace trazzo::plotting
