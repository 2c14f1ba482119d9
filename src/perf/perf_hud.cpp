#include "perf/perf_hud.hpp"

#include "core/clock.hpp"
#include "core/preference_appliers.hpp"
#include "core/preferences.hpp"
#include "gui/ui_queue.hpp"

namespace trazzo::perf {

namespace {

constexpr const char* value_id = "##fps";

bool preference_on(const char* key) {
  const core::Json value = core::preferences().get(key, false);
  return value.is_boolean() ? value.get<bool>() : (value.is_number() && value.get<double>() != 0.0);
}

}  // namespace

PerfHud::PerfHud(gui::Item& layout, const gui::Appearance& appearance, float dpi,
                 std::function<void()> on_click, std::function<void()> refresh_visibility)
    : appearance_(appearance),
      on_click_(std::move(on_click)),
      refresh_visibility_(std::move(refresh_visibility)) {
  const ImVec4 muted = appearance_.muted_text_color();
  text_ = layout.add<gui::Text>(value_id);
  text_->color = muted;
  // Its value changes about once a second: that renders only the counter's pixels again.
  text_->own_layer = true;
  // The tooltip goes to the top of the tree: inside the layout it would take a place in the row.
  gui::Item* top = &layout;
  while (top->parent()) top = top->parent();
  tooltip_ = top->add<gui::Tooltip>();
  tooltip_->target = text_;
  tip_headline_ = tooltip_->add<WrappedText>("", 360 * dpi);
  tip_detail_ = tooltip_->add<WrappedText>("", 360 * dpi);
  tip_detail_->color = muted;
  tooltip_->add<gui::Spacer>(ImVec2(0, 4 * dpi));
  tip_stats_ = tooltip_->add<WrappedText>("", 360 * dpi);
  tip_stats_->color = muted;
  tooltip_->add<gui::Spacer>(ImVec2(0, 4 * dpi));
  tooltip_->add<gui::Text>("Click for the full breakdown")->color = muted;
  text_->hooks.click.add([this](gui::Item&, gui::MouseButton button) {
    if (enabled_ && button == gui::MouseButton::left && on_click_) on_click_();
  });
  set_enabled(false);
}

void PerfHud::set_enabled(bool enabled) {
  enabled_ = enabled;
  tooltip_->set_show(enabled);
  // The text stays laid out either way: blanking it keeps its neighbours in place.
  if (!enabled) text_->set_label(value_id);
}

std::string tooltip_stats(const Snapshot& s) {
  return "frame " + fixed(s.frame_ms, 1) + "ms  (render " + fixed(s.render_ms, 1) + " / events " +
         fixed(s.events_ms, 1) + " / present " + fixed(s.present_ms, 1) + " / stall " +
         fixed(s.stall_ms, 1) + ")\n" + std::to_string(s.live_lines) + " live series, " +
         grouped(s.points) + " points, " + std::to_string(s.frozen_plots) + "/" +
         std::to_string(s.plots) + " plots frozen\ncallback thread " + fixed(s.cb_busy * 100, 0) +
         "% busy, " + std::to_string(s.cb_queued) + " queued";
}

void PerfHud::update(const Snapshot& s, const std::vector<Cause>& causes, bool idle) {
  text_->set_label((idle ? std::string("idle") : fixed(s.fps, 0) + " FPS") + value_id);
  text_->color = idle ? appearance_.muted_text_color()
                      : fps_color(s.fps, static_cast<double>(s.target_fps), appearance_);
  const Cause& top = causes.at(0);
  tip_headline_->set_label(top.headline);
  tip_headline_->color = severity_color(top.severity, appearance_);
  tip_detail_->set_label(top.detail);
  tip_stats_->set_label(tooltip_stats(s));
}

PerfHud& Readout::install(gui::Item& layout) {
  hud_ = std::make_unique<PerfHud>(
      layout, *services_.appearance, services_.dpi, [this] { toggle_panel(); },
      [this] { refresh_visibility(); });
  refresh_visibility();
  return *hud_;
}

void Readout::refresh_visibility() {
  bool show = preference_on("perf_overlay");
  if (show) show = preference_on("experimental_features_enabled");
  if (hud_) hud_->set_enabled(show);
  monitor().set_consumers((show ? 1 : 0) + (panel_ ? 1 : 0));
}

double Readout::now() const { return services_.clock ? services_.clock() : core::ui_now(); }

void Readout::refresh(bool force) {
  if (!force && !monitor().active()) return;
  // Idle and shown as such: nothing on screen changes before the next frame.
  if (!force && idle_shown_ && monitor().last_frame() == refreshed_frame_) return;
  const double t = now();
  if (!force && t - last_ui_ < ui_interval_s) return;
  last_ui_ = t;
  const Snapshot s = monitor().snapshot();
  const std::vector<Cause> causes = diagnose(s);
  // Shown idle, it stays so through the frame it asked for and the frames that only settle the
  // layout after it (its narrower text moves the menu bar's right group).
  const bool idle =
      s.metrics_age > stale_after_s || (idle_shown_ && s.active_frame_number <= idle_frame_);
  refreshed_frame_ = s.frame_number;
  try {
    if (hud_ && hud_->enabled()) hud_->update(s, causes, idle);
    if (panel_) panel_->update(s, causes);
  } catch (...) {
    // The readout only informs: a failed write waits for the next refresh.
  }
  if (idle && !idle_shown_ && hud_ && hud_->enabled() && services_.wake) {
    idle_frame_ = s.frame_number + 1;
    services_.wake();
  }
  idle_shown_ = idle;
}

void Readout::open_panel() {
  if (!panel_ && services_.appearance && services_.host) {
    const float width = services_.viewport_width ? services_.viewport_width() : 0.0f;
    auto theme = services_.border_theme ? services_.border_theme() : nullptr;
    panel_ = std::make_unique<PerfPanel>(*services_.host, width, services_.dpi,
                                         *services_.appearance, std::move(theme));
    panel_->window()->hooks.close.add([this](gui::Item&) { close_panel(); });
    refresh_visibility();
    refresh(true);
  }
  if (services_.wake) services_.wake();
}

void Readout::close_panel() {
  if (!panel_) return;
  panel_->window()->remove();
  panel_.reset();
  refresh_visibility();
}

void Readout::toggle_panel() {
  if (panel_)
    close_panel();
  else
    open_panel();
}

Readout& readout() {
  static Readout instance;
  return instance;
}

PerfHud& install(gui::Item& layout, Readout::Services services) {
  // Apply in the Preferences dialog may turn the counter on or off (perf_overlay,
  // experimental_features_enabled).
  core::preference_appliers().add("Refreshing the performance readout",
                                  [](const core::AppliedPreferences&) {
                                    if (auto* shown = hud()) shown->refresh_visibility();
                                  });
  readout().set_services(std::move(services));
  return readout().install(layout);
}

PerfHud* hud() { return readout().hud(); }
void update() { readout().update(); }
void refresh_visibility() { readout().refresh_visibility(); }
void open_panel() { readout().open_panel(); }

}  // namespace trazzo::perf
