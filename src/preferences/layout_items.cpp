#include "preferences/layout_items.hpp"

#include <algorithm>
#include <vector>

#include <imgui.h>

namespace trazzo::preferences {

void FormRow::draw_content() {
  ImGui::BeginGroup();
  const float left = ImGui::GetCursorPosX();
  int placed = 0;
  for (const auto& child : std::vector(children())) {
    if (child->show()) {
      if (placed > 0) ImGui::SameLine();
      if (placed == 1 && label_width > 0) ImGui::SetCursorPosX(left + label_width);
      ++placed;
    }
    child->draw();
  }
  ImGui::EndGroup();
  capture_widget_state();
}

void LiteralText::draw_content() {
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  // At most `wrap_width`, and never past the space the text has.
  if (wrap_width > 0)
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() +
                           std::min(wrap_width, ImGui::GetContentRegionAvail().x));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (wrap_width > 0) ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  capture_widget_state();
}

}  // namespace trazzo::preferences
