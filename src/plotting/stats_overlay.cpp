#include "plotting/stats_overlay.hpp"

#include <fmt/format.h>

#include "commands/identity.hpp"
#include "gui/widgets.hpp"
#include "plotting/annotations/window_lines.hpp"
#include "plotting/plot_widget.hpp"

namespace trazzo::plotting {
namespace {

gui::Item& top_ancestor(gui::Item& item) {
  gui::Item* top = &item;
  while (top->parent()) top = top->parent();
  return *top;
}

bool draws_connected_line(const plot::PlotSeries& series) {
  return series.kind() == plot::ItemKind::Line || series.kind() == plot::ItemKind::Stairs;
}

}  // namespace

StatsOverlayMixin::StatsOverlayMixin(plot::Plot& plot) : plot_(&plot) {}

StatsOverlayMixin::~StatsOverlayMixin() {
  // The table is no child of the cell: it goes with the cell, not with the viewport.
  if (stats_overlay_) stats_overlay_->remove();
}

void StatsOverlayMixin::create_stats_overlay() {
  if (stats_overlay_) return;
  stats_overlay_ = std::make_shared<gui::Window>(fmt::format("{}##stats_{}", module_title(analysis_module_type()),
                                                             plot_->uid()));
  stats_overlay_->autosize = true;
  stats_overlay_->no_focus_on_appearing = true;
  const auto& cell = plot_->state().rect;
  if (plot_->state().visible) stats_overlay_->set_pos({cell.max.x - 240, cell.min.y + 30});
  top_ancestor(*plot_).attach(stats_overlay_);
  update_stats_overlay();
}

void StatsOverlayMixin::remove_stats_overlay() {
  if (!stats_overlay_) return;
  stats_overlay_->remove();
  stats_overlay_.reset();
}

void StatsOverlayMixin::activate_analysis_module() {
  auto& config = analysis_config;
  config.set("module_active", true);
  config.set("show_lines", true);
  if (std::holds_alternative<std::monostate>(config.get("selected_series"))) {
    for (const auto& child : plot_->children()) {
      const auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
      if (series && draws_connected_line(*series)) {
        config.set("selected_series", SeriesRef{series->uid()});
        break;
      }
    }
  }
  if (config.get("start_time") == AnalysisValue{0.0} && config.get("end_time") == AnalysisValue{10.0}) {
    const auto& x = plot_->plot_state().axis(plot::AxisSlot::X1);
    const double width = x.max() - x.min();
    if (width > 0) {
      config.set("start_time", x.min() + 0.1 * width);
      config.set("end_time", x.max() - 0.1 * width);
    }
  }
  if (std::holds_alternative<std::monostate>(config.get("mean_start_time"))) {
    const double start = config.real("start_time");
    config.set("mean_start_time", start + 0.7 * (config.real("end_time") - start));
  }
  ensure_analysis_module(true);
  update_stats_overlay();
}

void StatsOverlayMixin::deactivate_analysis_module() {
  analysis_config.set("module_active", false);
  remove_stats_overlay();
  window_lines().sync();
}

AnalysisWindowLines& StatsOverlayMixin::window_lines() {
  if (!window_lines_) window_lines_ = std::make_unique<AnalysisWindowLines>(static_cast<PlotWidget&>(*plot_));
  return *window_lines_;
}

void StatsOverlayMixin::ensure_analysis_module(bool show_table) {
  if (show_table) create_stats_overlay();
}

void StatsOverlayMixin::update_stats_overlay() {
  window_lines().sync();
  if (!stats_overlay_) return;
  stats_overlay_->clear_children();
  const auto series = selected_series();
  stats_overlay_->add<gui::Text>(fmt::format("Series: {}", series ? std::string(series->display_label()) : "none"));
  stats_overlay_->add<gui::Text>(fmt::format("Window: {:g} to {:g}", analysis_config.real("start_time"),
                                             analysis_config.real("end_time")));
}

void StatsOverlayMixin::hide_stats_overlay() {
  if (stats_overlay_) stats_overlay_->set_show(false);
}

void StatsOverlayMixin::show_stats_overlay() {
  if (stats_overlay_) stats_overlay_->set_show(true);
}

std::shared_ptr<plot::PlotSeries> StatsOverlayMixin::selected_series() const {
  const auto value = analysis_config.get("selected_series");
  const auto* ref = std::get_if<SeriesRef>(&value);
  if (!ref) return nullptr;
  const auto id = commands::current(ref->id);
  for (const auto& child : plot_->children())
    if (child->uid() == id) return std::dynamic_pointer_cast<plot::PlotSeries>(child);
  return nullptr;
}

}  // namespace trazzo::plotting
