#include "perf/perf_hud.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/preferences.hpp"

namespace trazzo::perf {

FpsLevel fps_level(double fps, int target) {
  if (target <= 0) target = default_target_fps;
  if (fps >= target * 0.66) return FpsLevel::success;
  if (fps >= target * 0.33) return FpsLevel::warning;
  return FpsLevel::error;
}

ImVec4 fps_color(double fps, int target, const gui::Appearance& appearance) {
  switch (fps_level(fps, target)) {
    case FpsLevel::success: return appearance.success_color();
    case FpsLevel::warning: return appearance.warning_color();
    case FpsLevel::error: break;
  }
  return appearance.error_color();
}

PerfHud::PerfHud(gui::Item& layout, Services services) : services_(std::move(services)) {
  text_ = layout.add<gui::Text>("##fps");
  text_->color = services_.appearance->muted_text_color();
}

void PerfHud::refresh_visibility() {
  auto& prefs = core::preferences();
  const auto on = [&](const char* key) {
    const auto value = prefs.get(key, false);
    return value.is_boolean() && value.get<bool>();
  };
  const bool was = enabled_;
  enabled_ = on("perf_overlay") && on("experimental_features_enabled");
  // The text stays in the layout either way: blanking it keeps its neighbours in place.
  if (!enabled_) text_->set_label("##fps");
  if (enabled_ && !was) {
    last_frames_ = services_.frames_presented();
    last_ui_ = services_.clock();
  }
}

void PerfHud::update() {
  if (!enabled_) return;
  const double now = services_.clock();
  if (now - last_ui_ < ui_interval_s) return;
  const std::uint64_t frames = services_.frames_presented();
  const double elapsed = now - last_ui_;
  const double fps = elapsed > 0 ? static_cast<double>(frames - last_frames_) / elapsed : 0.0;
  last_ui_ = now;
  last_frames_ = frames;
  text_->set_label(fmt::format("{:.0f} FPS##fps", fps));
  text_->color = fps_color(fps, services_.target_fps, *services_.appearance);
}

namespace {
std::unique_ptr<PerfHud>& the_hud() {
  static std::unique_ptr<PerfHud> instance;
  return instance;
}
}  // namespace

PerfHud& install(gui::Item& layout, PerfHud::Services services) {
  the_hud() = std::make_unique<PerfHud>(layout, std::move(services));
  the_hud()->refresh_visibility();
  return *the_hud();
}

PerfHud* hud() { return the_hud().get(); }

void update() {
  if (auto* h = hud()) h->update();
}

}  // namespace trazzo::perf
