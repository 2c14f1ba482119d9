#include "plotting/analysis_module_host.hpp"

#include <exception>

#include "commands/bus.hpp"
#include "commands/identity.hpp"
#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/annotations/window_lines.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {

class AnalysisContentObserver : public PlotContentObserver {
 public:
  explicit AnalysisContentObserver(AnalysisModuleHost& cell) : cell_(&cell) {}
  void on_plot_content_changed() override { cell_->on_plot_content_changed(); }
  std::string observer_name() const override { return "AnalysisModuleHost"; }

 private:
  AnalysisModuleHost* cell_;  // the cell owns its observer
};

namespace {

bool draws_connected_line(const plot::PlotSeries& series) {
  return series.kind() == plot::ItemKind::Line || series.kind() == plot::ItemKind::Stairs;
}

// The rise, settle and steady marker colours of the active theme.
std::array<plot::Rgba, 3> overlay_marker_colors() {
  return {theme_role_color("overlay_marker_rise"), theme_role_color("overlay_marker_settle"),
          theme_role_color("overlay_marker_steady")};
}

// The samples an analysis reads: the full-resolution data, else what the series draws.
data::downsample::XYPtr series_samples(const plot::PlotSeries& series) {
  if (auto record = series_record(series))
    if (auto full = record->normal_series()) return full;
  auto drawn = raster::LineRaster::instance().series_xy(series);
  if (!drawn) return std::make_shared<const data::downsample::XYData>(0);
  std::vector<float> y(drawn->y.begin(), drawn->y.end());
  return data::downsample::make_xy(drawn->x, y);
}

}  // namespace

AnalysisModuleHost::AnalysisModuleHost(plot::Plot& plot)
    : plot_(&plot),
      self_(std::make_shared<AnalysisModuleHost*>(this)),
      job_([self = std::weak_ptr<AnalysisModuleHost*>(self_)](std::uint64_t generation,
                                                              AnalysisOutput output) {
        if (auto cell = self.lock(); cell && *cell)
          (*cell)->apply_analysis_if_newer(generation, std::move(output));
      }) {}

AnalysisModuleHost::~AnalysisModuleHost() {
  *self_ = nullptr;
  job_.invalidate();
  unregister_analysis_observer();
}

bool AnalysisModuleHost::mean_window_active() const {
  return plotting::mean_window_active(analysis_config, analysis_module_type());
}

// ---- life cycle ----

void AnalysisModuleHost::activate_analysis_module() {
  auto& config = analysis_config;
  config.set("module_active", true);
  config.set("show_lines", true);
  if (std::holds_alternative<std::monostate>(config.get("selected_series"))) {
    const auto candidates = candidate_series();
    if (!candidates.empty()) config.set("selected_series", SeriesRef{candidates.front()->uid()});
  }
  if (config.get("start_time") == AnalysisValue{0.0} &&
      config.get("end_time") == AnalysisValue{10.0}) {
    const auto& x = plot_->plot_state().axis(plot::AxisSlot::X1);
    const double lo = x.min(), hi = x.max(), span = hi - lo;
    if (span > 0) {
      config.set("start_time", lo + 0.1 * span);
      config.set("end_time", hi - 0.1 * span);
    }
  }
  ensure_mean_window_defaults();
  ensure_analysis_module(true);
  update_stats_overlay();
}

void AnalysisModuleHost::ensure_mean_window_defaults() {
  if (!std::holds_alternative<std::monostate>(analysis_config.get("mean_start_time"))) return;
  const double a = analysis_config.real("start_time"), b = analysis_config.real("end_time");
  const double lo = std::min(a, b), hi = std::max(a, b);
  analysis_config.set("mean_start_time", lo + 0.7 * (hi - lo));
}

void AnalysisModuleHost::deactivate_analysis_module() {
  analysis_config.set("module_active", false);
  job_.invalidate();
  analysis_rows_.reset();
  unregister_analysis_observer();
  window_lines().remove_all();
  remove_stats_overlay();
  for (const auto& line : analysis_lines_) line->remove();
  if (!analysis_lines_.empty() || damping_overlay_) thaw();
  analysis_lines_.clear();
  drop_damping_overlay();
  fft_overlay_.reset();
}

void AnalysisModuleHost::ensure_analysis_module(bool show_table) {
  if (!has_analysis_module()) return;
  if (show_table && !results_table_) create_stats_overlay();
  sync_window_lines();
  sync_module_overlays();
  register_analysis_observer();
}

void AnalysisModuleHost::toggle_stats_overlay() {
  if (results_table_)
    remove_stats_overlay();
  else
    create_stats_overlay();
}

// ---- seams ----

void AnalysisModuleHost::dispatch_analysis_change(AnalysisValues changes,
                                                  std::optional<AnalysisValues> prev) {
  auto& cell = static_cast<PlotCell&>(*plot_);
  auto tab = std::static_pointer_cast<PlotTab>(cell.plot_tab().shared_from_this());
  auto self = std::static_pointer_cast<PlotCell>(cell.shared_from_this());
  commands::bus().dispatch(
      std::make_shared<ConfigureAnalysisCommand>(tab, self, std::move(changes), std::move(prev)));
}

void AnalysisModuleHost::set_table_command(bool show) {
  static_cast<PlotCell&>(*plot_).menu_handler().set_stats_table(show);
}

void AnalysisModuleHost::remove_module_command() {
  static_cast<PlotCell&>(*plot_).menu_handler().remove_analysis_module();
}

// ---- recompute ----

AnalysisSnapshot AnalysisModuleHost::analysis_snapshot() const {
  AnalysisSnapshot snapshot{analysis_config, analysis_module_type(), nullptr};
  if (const auto series = selected_series()) snapshot.series = series_samples(*series);
  return snapshot;
}

void AnalysisModuleHost::update_stats_overlay() {
  if (mean_window_active()) ensure_mean_window_defaults();
  if (!analysis_async) {
    update_stats_overlay_now();
    return;
  }
  job_.request(analysis_snapshot());
}

void AnalysisModuleHost::update_stats_overlay_now() {
  if (mean_window_active()) ensure_mean_window_defaults();
  const auto generation = job_.next_generation();
  auto output = compute_analysis(analysis_snapshot());
  if (!job_.claim(generation)) return;
  apply_analysis(std::move(output));
}

void AnalysisModuleHost::flush_analysis() {
  if (job_.outstanding() && has_analysis_module()) update_stats_overlay_now();
}

void AnalysisModuleHost::apply_analysis_if_newer(std::uint64_t generation, AnalysisOutput output) {
  if (!job_.claim(generation)) return;
  if (!has_analysis_module() || output.module_type != analysis_module_type()) return;
  try {
    apply_analysis(std::move(output));
    gui::ui::wake();
  } catch (const std::exception& e) {
    core::get_logger("STATS_OVERLAY")
        .error(std::string("Applying analysis results failed: ") + e.what());
  }
}

void AnalysisModuleHost::apply_analysis(AnalysisOutput output) {
  auto published = std::make_shared<const AnalysisOutput>(std::move(output));
  {
    std::lock_guard lock(results_mutex_);
    analysis_results_ = published;
  }
  analysis_rows_ = published->rows;
  if (results_table_) {
    const auto labels = table_labels(analysis_module_type(), analysis_config);
    results_table_->set_content(labels, published->method_label, published->rows, labels);
  }
  sync_module_overlays();
}

void AnalysisModuleHost::sync_module_overlays() {
  const AnalysisModule* running =
      has_analysis_module() ? find_analysis_module(analysis_module_type()) : nullptr;
  for (const auto& module : analysis_modules()) module.sync_overlay(*this, &module == running);
}

void AnalysisModuleHost::sync_fft_overlay(bool active) {
  const auto value = analysis_config.get("show_fft_plot");
  const bool wanted = active && (!std::holds_alternative<bool>(value) || std::get<bool>(value));
  if (!wanted) {
    fft_overlay_.reset();
    return;
  }
  if (!fft_overlay_) {
    std::weak_ptr<AnalysisModuleHost*> self = self_;
    fft_overlay_ = std::make_unique<FftOverlay>(*plot_, [self] {
      if (auto cell = self.lock(); cell && *cell) (*cell)->show_analysis_settings_menu();
    });
  }
  const auto results = analysis_results();
  fft_overlay_->set_spectrum(results ? results->fft_spectrum : std::nullopt, fft_line_color());
}

std::optional<plot::Rgba> AnalysisModuleHost::fft_line_color() const {
  const auto series = selected_series();
  if (!series) return std::nullopt;  // the theme's line colour
  if (series->drawn_style()) return series->drawn_style()->color;
  return series->color;
}

void AnalysisModuleHost::sync_damping_overlay(bool active) {
  const auto results = analysis_results();
  const analysis::DampingResult* modes =
      active && results && results->damping_modes ? &*results->damping_modes : nullptr;
  const auto flag = [&](const char* key) {
    const auto value = analysis_config.get(key);
    return !std::holds_alternative<bool>(value) || std::get<bool>(value);
  };
  const bool want_fit = modes && flag("show_damping_fit");
  const bool want_envelope = modes && flag("show_damping_envelope");
  if (!want_fit && !want_envelope) {
    if (damping_overlay_) thaw();
    drop_damping_overlay();
    return;
  }
  if (!damping_overlay_)
    damping_overlay_ = std::make_unique<DampingOverlay>(*plot_, damping_view_, [this] { thaw(); });
  const auto index = analysis_config.get("damping_mode_index");
  damping_overlay_->sync(modes,
                         std::holds_alternative<std::int64_t>(index)
                             ? static_cast<long>(std::get<std::int64_t>(index))
                             : 0,
                         analysis_config.real("start_time"), analysis_config.real("end_time"),
                         want_fit, want_envelope);
  thaw();
}

void AnalysisModuleHost::drop_damping_overlay() {
  if (damping_overlay_) damping_view_ = damping_overlay_->view();
  damping_overlay_.reset();
}

void AnalysisModuleHost::refresh_analysis_overlay_colors() {
  if (damping_overlay_) {
    damping_overlay_->refresh_colors();
    thaw();
  }
  if (fft_overlay_) fft_overlay_->set_line_color(fft_line_color());
  if (results_table_) results_table_->refresh_colors();
}

std::shared_ptr<const AnalysisOutput> AnalysisModuleHost::analysis_results() const {
  std::lock_guard lock(results_mutex_);
  return analysis_results_;
}

// ---- results table ----

std::shared_ptr<gui::Window> AnalysisModuleHost::stats_overlay() const {
  return results_table_ ? results_table_->window() : nullptr;
}

void AnalysisModuleHost::create_stats_overlay() {
  if (results_table_) return;
  std::shared_ptr<const TableRows> rows = analysis_rows_;
  bool request = false;
  if (!rows && analysis_async) {
    rows = pending_rows();
    request = true;
  } else if (!rows) {
    if (mean_window_active()) ensure_mean_window_defaults();
    auto output = compute_analysis(analysis_snapshot());
    rows = output.rows;
    analysis_rows_ = rows;
    std::lock_guard lock(results_mutex_);
    analysis_results_ = std::make_shared<const AnalysisOutput>(std::move(output));
  }
  std::weak_ptr<AnalysisModuleHost*> self = self_;
  results_table_ = std::make_unique<ResultsTable>(
      *plot_, table_labels(analysis_module_type(), analysis_config), rows, [self] {
        if (auto cell = self.lock(); cell && *cell) (*cell)->show_analysis_settings_menu();
      });
  results_table_->top_offset = [self] {
    auto cell = self.lock();
    auto* fft = cell && *cell ? (*cell)->fft_overlay() : nullptr;
    return fft && fft->window()->show() ? fft->update_position() : 0.0f;
  };
  if (request) update_stats_overlay();
}

void AnalysisModuleHost::remove_stats_overlay() { results_table_.reset(); }

void AnalysisModuleHost::hide_stats_overlay() {
  if (results_table_) results_table_->hide();
  if (fft_overlay_) fft_overlay_->hide();
}

void AnalysisModuleHost::show_stats_overlay() {
  if (results_table_) results_table_->show();
  if (fft_overlay_) fft_overlay_->show();
}

// ---- plot items ----

AnalysisWindowLines& AnalysisModuleHost::window_lines() {
  if (!window_lines_)
    window_lines_ = std::make_unique<AnalysisWindowLines>(static_cast<PlotCell&>(*plot_));
  return *window_lines_;
}

void AnalysisModuleHost::sync_window_lines() { window_lines().sync(); }

void AnalysisModuleHost::thaw() { raster::LineRaster::instance().invalidate(*plot_); }

void AnalysisModuleHost::update_reference_lines(bool active) {
  const bool had_lines = !analysis_lines_.empty();
  for (const auto& line : analysis_lines_) line->remove();
  analysis_lines_.clear();
  const auto results = analysis_results();
  if (!active || !results || !results->rise_settling || !results->rise_settling->levels) {
    if (had_lines) thaw();
    return;
  }
  const auto& levels = *results->rise_settling->levels;
  const auto& config = analysis_config;
  const auto colors = overlay_marker_colors();
  try {
    const auto add = [&](const char* label, bool horizontal, std::vector<double> values,
                         const plot::Rgba& color) {
      auto line = plot_->add<plot::PlotInfLines>(label, horizontal);
      line->set_values(std::move(values));
      line->color = color;
      line->line_weight = 1.5;
      analysis_lines_.push_back(std::move(line));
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
  if (had_lines || !analysis_lines_.empty()) thaw();
}

std::vector<std::shared_ptr<plot::PlotSeries>> AnalysisModuleHost::candidate_series() const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : plot_->children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (series && draws_connected_line(*series)) out.push_back(std::move(series));
  }
  return out;
}

std::shared_ptr<plot::PlotSeries> AnalysisModuleHost::selected_series() const {
  const auto value = analysis_config.get("selected_series");
  const auto* ref = std::get_if<SeriesRef>(&value);
  if (!ref) return nullptr;
  const auto id = commands::current(ref->id);
  for (const auto& series : candidate_series())
    if (series->uid() == id) {
      selected_label_ = series->label();
      return series;
    }
  return nullptr;
}

// ---- content changes ----

void AnalysisModuleHost::register_analysis_observer() {
  if (observer_) return;
  observer_ = std::make_shared<AnalysisContentObserver>(*this);
  plot_event_manager().register_observer(
      std::static_pointer_cast<plot::Plot>(plot_->shared_from_this()), observer_);
}

void AnalysisModuleHost::unregister_analysis_observer() {
  if (!observer_) return;
  plot_event_manager().unregister_observer(*plot_, *observer_);
  observer_.reset();
}

void AnalysisModuleHost::on_plot_content_changed() {
  if (!has_analysis_module()) return;
  const auto value = analysis_config.get("selected_series");
  if (const auto* ref = std::get_if<SeriesRef>(&value); ref && !selected_series()) {
    // The selection went stale: the series was rebuilt (same label) or left the plot.
    const auto candidates = candidate_series();
    const std::string stale_label = selected_label_;
    std::shared_ptr<plot::PlotSeries> replacement;
    for (const auto& series : candidates)
      if (!stale_label.empty() && series->label() == stale_label) {
        replacement = series;
        break;
      }
    if (!replacement && !candidates.empty()) replacement = candidates.front();
    analysis_config.set("selected_series", replacement
                                               ? AnalysisValue{SeriesRef{replacement->uid()}}
                                               : AnalysisValue{});
  }
  update_stats_overlay();
}

}  // namespace trazzo::plotting
