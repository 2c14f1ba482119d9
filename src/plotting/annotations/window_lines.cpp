#include "plotting/annotations/window_lines.hpp"

#include <array>

#include "commands/bus.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {
namespace {

constexpr std::array<const char*, 3> kKeys{"start_time", "end_time", "mean_start_time"};

}  // namespace

std::string window_line_label(const std::string& key) {
  if (key == "start_time") return "Start";
  if (key == "end_time") return "End";
  return "Mean Start";
}

AnalysisWindowLines::~AnalysisWindowLines() = default;

plot::Plot& AnalysisWindowLines::window_plot() { return *cell_; }

void AnalysisWindowLines::sync() {
  const auto& config = cell_->analysis_config;
  if (!config.module_active() || !config.flag("show_lines")) {
    remove_all();
    return;
  }
  const bool mean_window = cell_->mean_window_active();
  if (mean_window) cell_->ensure_mean_window_defaults();
  for (const char* key : kKeys) {
    const bool wanted = std::string_view(key) != "mean_start_time" || mean_window;
    auto it = lines_.find(key);
    if (!wanted) {
      if (it != lines_.end()) {
        it->second->delete_line();
        lines_.erase(it);
      }
      continue;
    }
    const double x = config.real(key);
    if (it != lines_.end()) {
      it->second->set_x(x);
      continue;
    }
    auto container = container_.lock();
    if (!container) {
      container = add_markup_container(*cell_);
      container_ = container;
    }
    lines_[key] = container->add<AnalysisWindowLine>(*this, key, window_line_label(key), x);
  }
}

void AnalysisWindowLines::remove_all() {
  for (auto& [key, line] : lines_) line->delete_line();
  lines_.clear();
  if (auto container = container_.lock()) container->remove();
  container_.reset();
}

void AnalysisWindowLines::set_window_time_live(const std::string& key, double value,
                                               bool sync_line) {
  cell_->analysis_config.set(key, value);
  if (sync_line) sync();
  cell_->update_stats_overlay();
}

void AnalysisWindowLines::commit_window_time(const std::string& key, std::optional<double> prev,
                                             double final) {
  if (!prev || *prev == final) return;
  cell_->dispatch_analysis_change({{key, final}}, AnalysisValues{{key, *prev}});
}

void AnalysisWindowLines::hide_window_lines() {
  cell_->dispatch_analysis_change({{"show_lines", false}});
}

void AnalysisWindowLines::show_analysis_settings_menu() { cell_->show_analysis_settings_menu(); }

}  // namespace trazzo::plotting
