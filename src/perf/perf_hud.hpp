#pragma once
// The performance readout's front: the frame-rate counter at the right end of the menu bar
// (whole frames per second and " FPS", coloured against the target frame rate, the top cause
// of lost frame time in its tooltip, a click opens the "Performance" window), and the one
// refresh that writes the counter and the window from one snapshot and one diagnosis. The
// counter shows only while the preferences perf_overlay and experimental_features_enabled
// are both on; with it off and the window closed the readout costs one check per pass.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/appearance.hpp"
#include "gui/containers.hpp"
#include "gui/widgets.hpp"
#include "perf/diagnosis.hpp"
#include "perf/monitor.hpp"
#include "perf/perf_panel.hpp"
#include "perf/readout_style.hpp"

namespace trazzo::perf {

inline constexpr double ui_interval_s = 0.25;  // shortest spacing of two unforced refreshes

class Readout;

class PerfHud {
 public:
  // Creates the counter's items in `layout`, off; `on_click` runs on a left click while on.
  PerfHud(gui::Item& layout, const gui::Appearance& appearance, float dpi,
          std::function<void()> on_click, std::function<void()> refresh_visibility);

  // Off blanks the value at once (it then takes no width), hides the tooltip and ignores clicks.
  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }
  // Writes one refresh; the tooltip shows the first cause and three lines of numbers. While
  // `idle` the value reads "idle" in the muted colour instead of the rate of the last frames.
  void update(const Snapshot& s, const std::vector<Cause>& causes, bool idle = false);
  // Applies the two preferences (the Preferences dialog calls this after saving).
  void refresh_visibility() { refresh_visibility_(); }

  const std::shared_ptr<gui::Text>& text() const { return text_; }
  const std::shared_ptr<gui::Tooltip>& tooltip() const { return tooltip_; }
  const std::shared_ptr<WrappedText>& tip_headline() const { return tip_headline_; }

 private:
  const gui::Appearance& appearance_;
  std::function<void()> on_click_;
  std::function<void()> refresh_visibility_;
  bool enabled_ = false;
  std::shared_ptr<gui::Text> text_;
  std::shared_ptr<gui::Tooltip> tooltip_;
  std::shared_ptr<WrappedText> tip_headline_;
  std::shared_ptr<WrappedText> tip_detail_;
  std::shared_ptr<WrappedText> tip_stats_;
};

// The three lines of numbers of the counter's tooltip.
std::string tooltip_stats(const Snapshot& s);

// The counter, the window and their refresh. Everything here runs on the UI thread.
class Readout {
 public:
  struct Services {
    const gui::Appearance* appearance = nullptr;
    std::function<double()> clock;   // monotonic seconds; unset: the UI clock
    PerfMonitor* monitor = nullptr;  // null: the program's
    gui::Item* host = nullptr;       // where the window goes: the viewport's root
    std::function<float()> viewport_width;
    float dpi = 1.0f;
    std::function<std::shared_ptr<gui::Theme>()> border_theme;  // read at each opening
    std::function<void()> wake;                                 // asks for a frame
  };

  Readout() = default;
  explicit Readout(Services services) : services_(std::move(services)) {}
  void set_services(Services services) { services_ = std::move(services); }

  // Creates the counter in `layout` (the menu bar's right-aligned group) and applies the
  // preferences.
  PerfHud& install(gui::Item& layout);
  // Applies the preferences to the counter and tells the monitor how many displays look.
  void refresh_visibility();
  // The frame loop's per-pass call: a refresh at most every ui_interval_s, none while
  // nothing shows the numbers.
  void update() { refresh(false); }
  // A forced refresh skips both checks.
  void refresh(bool force);

  void open_panel();
  void close_panel();
  void toggle_panel();
  bool is_panel_open() const { return panel_ != nullptr; }

  PerfHud* hud() { return hud_.get(); }
  PerfPanel* panel() { return panel_.get(); }

 private:
  PerfMonitor& monitor() const { return services_.monitor ? *services_.monitor : perf::monitor(); }
  double now() const;

  Services services_;
  std::unique_ptr<PerfHud> hud_;
  std::unique_ptr<PerfPanel> panel_;
  double last_ui_ = 0.0;
  // The counter shows "idle" once no frame came for stale_after_s, and asks for the one frame
  // that shows it; that frame, and those that only settle after it, do not count as activity.
  bool idle_shown_ = false;
  std::int64_t idle_frame_ = 0;
  std::int64_t refreshed_frame_ = -1;  // the last frame the last refresh described
};

// The program's readout. install also sets its services; the Performance Monitor menu item
// calls open_panel.
Readout& readout();
PerfHud& install(gui::Item& layout, Readout::Services services);
PerfHud* hud();
void update();
void refresh_visibility();
void open_panel();

}  // namespace trazzo::perf
