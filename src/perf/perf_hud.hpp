#pragma once
// The frame-rate counter at the right end of the menu bar: frames presented per second as a
// whole number and " FPS", coloured by how close it comes to the target frame rate. It shows
// only while the preferences perf_overlay and experimental_features_enabled are both on.

#include <cstdint>
#include <functional>
#include <memory>

#include <imgui.h>

#include "gui/appearance.hpp"
#include "gui/widgets.hpp"

namespace trazzo::perf {

inline constexpr double ui_interval_s = 0.25;  // shortest spacing of two refreshes
inline constexpr int default_target_fps = 120;

// Success from 0.66 of the target, warning from 0.33, error below; a target of zero or less
// counts as 120.
enum class FpsLevel { success, warning, error };
FpsLevel fps_level(double fps, int target);
ImVec4 fps_color(double fps, int target, const gui::Appearance& appearance);

class PerfHud {
 public:
  struct Services {
    const gui::Appearance* appearance = nullptr;
    std::function<double()> clock;  // monotonic seconds
    std::function<std::uint64_t()> frames_presented;  // a running count
    int target_fps = default_target_fps;
  };

  // Creates the counter's text in `layout`, off until refresh_visibility turns it on.
  PerfHud(gui::Item& layout, Services services);

  // Applies the two preferences: off blanks the value at once (it takes no width then).
  void refresh_visibility();
  // Once per pass of the frame loop; refreshes at most every ui_interval_s while on.
  void update();

  bool enabled() const { return enabled_; }
  const std::shared_ptr<gui::Text>& text() const { return text_; }

 private:
  Services services_;
  std::shared_ptr<gui::Text> text_;
  bool enabled_ = false;
  double last_ui_ = 0;
  std::uint64_t last_frames_ = 0;
};

// The program's one counter: install creates it inside the menu bar's right-aligned group;
// update is the frame loop's per-pass call (nothing before install).
PerfHud& install(gui::Item& layout, PerfHud::Services services);
PerfHud* hud();
void update();

}  // namespace trazzo::perf
