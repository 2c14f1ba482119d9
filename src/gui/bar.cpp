#include "gui/bar.hpp"

#include <utility>

namespace trazzo::gui::bar {

std::shared_ptr<Theme> row_theme() {
  auto theme = std::make_shared<Theme>();
  theme->style(ImGuiStyleVar_ItemSpacing, ImVec2(spacing, 4))
      .style(ImGuiStyleVar_FramePadding, ImVec2(4, 0));
  return theme;
}

std::shared_ptr<Theme> button_style() {
  auto theme = std::make_shared<Theme>();
  theme->style(ImGuiStyleVar_FramePadding, ImVec2(0, 0)).style(ImGuiStyleVar_FrameRounding, 2.0f);
  return theme;
}

std::shared_ptr<Tooltip> add_tooltip(Item& parent, std::string text, std::weak_ptr<Item> target) {
  auto tip = parent.add<Tooltip>();
  tip->target = std::move(target);
  tip->above_target = true;
  auto border = std::make_shared<Theme>();
  border->style(ImGuiStyleVar_PopupBorderSize, 1.0f);
  tip->theme = std::move(border);
  tip->add<Text>(std::move(text));
  return tip;
}

std::shared_ptr<Button> add_button(Item& parent, std::string label, std::shared_ptr<Theme> theme) {
  auto button = parent.add<Button>(std::move(label));
  button->size = {button_width, 0};
  button->hover_cursor = ImGuiMouseCursor_Hand;
  button->theme = theme ? std::move(theme) : button_style();
  return button;
}

}  // namespace trazzo::gui::bar
