#include "gui/bar.hpp"

#include <algorithm>
#include <utility>

namespace trazzo::gui::bar {

float height() {
  constexpr float least = 24;
  if (!ImGui::GetCurrentContext()) return least;  // built with no window, as a test may
  const ImGuiIO& io = ImGui::GetIO();
  const ImFont* font =
      io.FontDefault ? io.FontDefault : (io.Fonts->Fonts.empty() ? nullptr : io.Fonts->Fonts[0]);
  // A bar's row has no vertical frame padding: its line is as high as the font.
  return font ? std::max(least, font->FontSize + 2 * padding) : least;
}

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
