// The Rise & Settling Time module's reference lines: infinite lines of the cell, made again
// from each result as the settings ask.

#include <array>
#include <exception>

#include "core/logging.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/modules/rise_settling/rise_settling.hpp"

namespace trazzo::plotting {
namespace {

// The rise, settle and steady marker colours of the active theme.
std::array<plot::Rgba, 3> overlay_marker_colors() {
  return {theme_role_color("overlay_marker_rise"), theme_role_color("overlay_marker_settle"),
          theme_role_color("overlay_marker_steady")};
}

class ReferenceLines : public ModuleOverlay {
 public:
  explicit ReferenceLines(ModuleHost& cell) : cell_(&cell) {}

  void sync(bool active) override {
    const bool had_lines = !lines_.empty();
    for (const auto& line : lines_) line->remove();
    lines_.clear();
    const auto output = cell_->analysis_results();
    const auto* results = output ? rise_settling_results(*output) : nullptr;
    if (!active || !results || !results->metrics.levels) {
      if (had_lines) cell_->thaw();
      return;
    }
    const auto& levels = *results->metrics.levels;
    const auto& config = cell_->analysis_config();
    const auto colors = overlay_marker_colors();
    try {
      const auto add = [&](const char* label, bool horizontal, std::vector<double> values,
                           const plot::Rgba& color) {
        auto line = cell_->cell_plot().add<plot::PlotInfLines>(label, horizontal);
        line->set_values(std::move(values));
        line->color = color;
        line->line_weight = 1.5;
        lines_.push_back(std::move(line));
      };
      std::vector<double> rise;
      if (config.flag("show_10_line")) rise.push_back(levels.pct10_time);
      if (config.flag("show_90_line")) rise.push_back(levels.pct90_time);
      if (!rise.empty()) add("Rise Time Markers", false, std::move(rise), colors[0]);
      if (config.flag("show_start_line")) add("Start Time", false, {levels.start_time}, colors[1]);
      if (config.flag("show_settling_window"))
        add("Settling Window", true, {levels.settling_lower, levels.settling_upper}, colors[2]);
    } catch (const std::exception& e) {
      core::get_logger("STATS_OVERLAY")
          .error(std::string("Error drawing reference lines: ") + e.what());
    }
    if (had_lines || !lines_.empty()) cell_->thaw();
  }

  // Drawn again in the new theme's marker colours.
  void refresh_colors() override {
    if (!lines_.empty()) sync(true);
  }

  const std::vector<std::shared_ptr<plot::PlotInfLines>>& lines() const { return lines_; }

 private:
  ModuleHost* cell_;  // the host owns its overlays
  std::vector<std::shared_ptr<plot::PlotInfLines>> lines_;
};

}  // namespace

std::unique_ptr<ModuleOverlay> make_reference_lines(ModuleHost& cell) {
  return std::make_unique<ReferenceLines>(cell);
}

std::vector<std::shared_ptr<plot::PlotInfLines>> reference_lines(const ModuleHost& cell) {
  // The module's slot holds only what make_reference_lines made.
  const auto* overlay =
      static_cast<const ReferenceLines*>(cell.module_overlay(analysis_module(RISE_SETTLING_KIND)));
  return overlay ? overlay->lines() : std::vector<std::shared_ptr<plot::PlotInfLines>>{};
}

}  // namespace trazzo::plotting
