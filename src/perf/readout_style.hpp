#pragma once
// Colours and text items shared by the menu-bar counter and the Performance window.

#include <string>
#include <string_view>

#include <imgui.h>

#include "gui/appearance.hpp"
#include "gui/widgets.hpp"

namespace trazzo::perf {

// The program draws only when something changes: numbers older than this describe the last
// frames before it went idle.
inline constexpr double stale_after_s = 1.0;

// Success from 0.66 of the target frame rate, warning from 0.33, error below; a target of
// zero or less counts as 120.
enum class FpsLevel { success, warning, error };
FpsLevel fps_level(double fps, double target);
ImVec4 fps_color(double fps, double target, const gui::Appearance& appearance);

// "warn", "info" and "ok" in the warning, info and success colours; anything else plain text.
ImVec4 severity_color(std::string_view severity, const gui::Appearance& appearance);

// A text wrapped at a fixed width from where it starts, so that an auto-sized tooltip takes
// that width instead of growing with the text.
class WrappedText : public gui::Text {
 public:
  WrappedText(std::string text, float wrap_width)
      : gui::Text(std::move(text)), wrap_width(wrap_width) {}
  float wrap_width;

 protected:
  void draw_content() override;
};

}  // namespace trazzo::perf
