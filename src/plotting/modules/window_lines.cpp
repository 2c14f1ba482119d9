#include "plotting/modules/window_lines.hpp"

#include <algorithm>

#include "plotting/annotations/markup.hpp"
#include "plotting/modules/module_host.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {
std::string window_line_label(const std::string& key) {
  const auto* line = find_window_line(key);
  return line ? std::string(line->label) : key;
}

AnalysisWindowLines::~AnalysisWindowLines() = default;

plot::Plot& AnalysisWindowLines::window_plot() { return *cell_; }

void AnalysisWindowLines::sync() {
  const auto& config = cell_->module_host().analysis_config();
  if (!config.module_active() || !config.flag("show_lines")) {
    remove_all();
    return;
  }
  cell_->module_host().place_shown_window_lines();
  const auto shown = shown_window_lines(config, cell_->module_host().analysis_module_type());
  for (auto it = lines_.begin(); it != lines_.end();) {
    const bool wanted = std::any_of(shown.begin(), shown.end(),
                                    [&](const WindowLine& line) { return line.key == it->first; });
    if (wanted) {
      ++it;
      continue;
    }
    it->second->delete_line();
    it = lines_.erase(it);
  }
  for (const auto& line : shown) {
    const std::string key(line.key);
    auto it = lines_.find(key);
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
    lines_[key] = container->add<AnalysisWindowLine>(*this, key, std::string(line.label), x);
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
  // The cell shows what the record now holds and asks for the recompute itself.
  cell_->module_host().write_settings({{key, value}});
  if (sync_line) sync();
}

void AnalysisWindowLines::commit_window_time(const std::string& key, std::optional<double> prev,
                                             double final) {
  if (!prev || *prev == final) return;
  cell_->module_host().dispatch_analysis_change({{key, final}}, AnalysisValues{{key, *prev}});
}

void AnalysisWindowLines::hide_window_lines() {
  cell_->module_host().dispatch_analysis_change({{"show_lines", false}});
}

void AnalysisWindowLines::show_analysis_settings_menu() {
  cell_->module_host().show_analysis_settings_menu();
}

}  // namespace trazzo::plotting
