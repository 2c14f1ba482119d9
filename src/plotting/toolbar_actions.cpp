#include "plotting/toolbar_actions.hpp"

#include <algorithm>

#include "gui/item.hpp"

namespace trazzo::plotting {

namespace {

std::vector<std::weak_ptr<gui::Item>>& screenshot_tooltips() {
  static std::vector<std::weak_ptr<gui::Item>> tooltips;
  return tooltips;
}

}  // namespace

void show_screenshot_tooltips(bool show) {
  auto& tooltips = screenshot_tooltips();
  std::erase_if(tooltips, [](const auto& weak) { return weak.expired(); });
  for (const auto& weak : tooltips)
    if (auto tooltip = weak.lock()) tooltip->set_show(show);
}

void register_screenshot_tooltip(const std::shared_ptr<gui::Item>& tooltip) {
  screenshot_tooltips().push_back(tooltip);
}

}  // namespace trazzo::plotting
