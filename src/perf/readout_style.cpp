#include "perf/readout_style.hpp"

#include "perf/snapshot.hpp"

namespace trazzo::perf {

FpsLevel fps_level(double fps, double target) {
  if (target <= 0) target = default_target_fps;
  if (fps >= target * 0.66) return FpsLevel::success;
  if (fps >= target * 0.33) return FpsLevel::warning;
  return FpsLevel::error;
}

ImVec4 fps_color(double fps, double target, const gui::Appearance& appearance) {
  switch (fps_level(fps, target)) {
    case FpsLevel::success:
      return appearance.success_color();
    case FpsLevel::warning:
      return appearance.warning_color();
    case FpsLevel::error:
      break;
  }
  return appearance.error_color();
}

ImVec4 severity_color(std::string_view severity, const gui::Appearance& appearance) {
  if (severity == "warn") return appearance.warning_color();
  if (severity == "info") return appearance.info_color();
  if (severity == "ok") return appearance.success_color();
  return appearance.text_color();
}

void WrappedText::draw_content() {
  const std::string_view text = display_label();
  if (color) ImGui::PushStyleColor(ImGuiCol_Text, *color);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (color) ImGui::PopStyleColor();
  capture_widget_state();
}

}  // namespace trazzo::perf
