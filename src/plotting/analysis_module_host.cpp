#include "plotting/analysis_module_host.hpp"

#include <exception>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/modules/window_lines.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_events.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_record.hpp"

namespace trazzo::plotting {

using document::live_document;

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

// The samples an analysis reads: the full-resolution data, else what the series draws.
data::downsample::XYPtr series_samples(const plot::PlotSeries& series) {
  if (auto draw_data = draw_data_of(series))
    if (auto full = draw_data->normal_series()) return full;
  auto drawn = raster::LineRaster::instance().series_xy(series);
  if (!drawn) return std::make_shared<const data::downsample::XYData>(0);
  std::vector<float> y(drawn->y.begin(), drawn->y.end());
  return data::downsample::make_xy(drawn->x, y);
}

}  // namespace

void install_module_hosts() {
  PlotCell::module_host_maker() = [](PlotCell& cell) {
    return OwnedModuleHost(new AnalysisModuleHost(cell),
                           [](ModuleHost* host) { delete static_cast<AnalysisModuleHost*>(host); });
  };
}

AnalysisModuleHost& analysis_host(const PlotCell& cell) {
  return static_cast<AnalysisModuleHost&>(cell.module_host());
}

AnalysisModuleHost::AnalysisModuleHost(PlotCell& cell)
    : cell_(&cell),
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

// ---- life cycle ----

void AnalysisModuleHost::write_settings(const AnalysisValues& values) {
  live_document().configure_module(cell_->record_uid(), settings_json(values));
}

AnalysisValues AnalysisModuleHost::activation_values(const std::string& module_type) const {
  AnalysisConfig config = analysis_config_;
  AnalysisValues out{{"module_type", module_type}, {"module_active", true}, {"show_lines", true}};
  config.update(out);
  if (std::holds_alternative<std::monostate>(config.get("selected_series"))) {
    const auto candidates = candidate_series();
    if (!candidates.empty())
      out.emplace_back("selected_series", SeriesRef{series_record_uid(*candidates.front())});
  }
  if (config.get("start_time") == AnalysisValue{0.0} &&
      config.get("end_time") == AnalysisValue{10.0}) {
    const auto& x = cell_->plot_state().axis(plot::AxisSlot::X1);
    const double lo = x.min(), hi = x.max(), span = hi - lo;
    if (span > 0) {
      out.emplace_back("start_time", shown_window_time(lo + 0.1 * span, is_time_scale(cell_)));
      out.emplace_back("end_time", shown_window_time(hi - 0.1 * span, is_time_scale(cell_)));
    }
  }
  config.update(out);
  // Every module's lines get their places, so that a switch to another module finds them.
  const AnalysisConfig before = config;
  for (const auto& module : analysis_modules())
    place_window_lines(config, module, is_time_scale(cell_));
  for (const auto& [key, value] : config.values())
    if (before.get(key) != value) out.emplace_back(key, value);
  return out;
}

void AnalysisModuleHost::show_settings(const AnalysisValues& values, bool results_table) {
  const bool was_active = has_analysis_module();
  const std::string was_type = analysis_module_type();
  AnalysisConfig next = analysis_config_;
  next.update(values);
  const bool rebuilt =
      was_active != next.module_active() || (was_active && next.module_type() != was_type);
  if (rebuilt && was_active && !defer_build_) {
    analysis_config_.set("module_active", false);
    tear_down_module();
  }
  analysis_config_ = std::move(next);
  if (defer_build_) return;
  if (!rebuilt) {
    if (results_table) show_results_table(table_shown());
    update_stats_overlay();
    sync_window_lines();
  } else if (has_analysis_module()) {
    ensure_analysis_module(table_shown());
    update_stats_overlay();
  }
}

void AnalysisModuleHost::show_results_table(bool shown) {
  if (defer_build_) return;
  if (shown && !results_table_)
    create_stats_overlay();
  else if (!shown && results_table_)
    remove_stats_overlay();
}

bool AnalysisModuleHost::table_shown() const {
  return document::results_table_shown(live_document().cell(cell_->record_uid()));
}

void AnalysisModuleHost::place_lines_of(const AnalysisModule& module) {
  AnalysisConfig placed = analysis_config_;
  place_window_lines(placed, module, is_time_scale(cell_));
  AnalysisValues changed;
  for (const auto& [key, value] : placed.values())
    if (analysis_config_.get(key) != value) changed.emplace_back(key, value);
  if (!changed.empty()) write_settings(changed);
}

void AnalysisModuleHost::place_shown_window_lines() {
  const auto* module = find_analysis_module(analysis_module_type());
  if (module && module->shows_window_lines && module->shows_window_lines(analysis_config_))
    place_lines_of(*module);
}

void AnalysisModuleHost::tear_down_module() {
  job_.invalidate();
  analysis_rows_.reset();
  unregister_analysis_observer();
  window_lines().remove_all();
  remove_stats_overlay();
  sync_module_overlays();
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

namespace {

// The analysis command C on `cell`, one step of its tab's history.
template <class C, class... Args>
void dispatch_on_cell(const PlotCell& cell, Args&&... args) {
  commands::bus().dispatch(
      tab_command<C>(cell.grid().record_uid(), cell.record_uid(), std::forward<Args>(args)...));
}

}  // namespace

void AnalysisModuleHost::dispatch_analysis_change(AnalysisValues changes,
                                                  std::optional<AnalysisValues> prev) {
  dispatch_on_cell<ConfigureAnalysisCommand>(*cell_, std::move(changes), std::move(prev));
}

void AnalysisModuleHost::set_table_command(bool show) {
  dispatch_on_cell<SetStatsTableCommand>(*cell_, show);
}

void AnalysisModuleHost::remove_module_command() {
  dispatch_on_cell<RemoveAnalysisModuleCommand>(*cell_);
}

// ---- recompute ----

AnalysisSnapshot AnalysisModuleHost::analysis_snapshot() const {
  AnalysisSnapshot snapshot{analysis_config_, analysis_module_type(), nullptr};
  if (const auto series = selected_series()) snapshot.series = series_samples(*series);
  return snapshot;
}

void AnalysisModuleHost::update_stats_overlay() {
  place_shown_window_lines();
  if (!analysis_async) {
    update_stats_overlay_now();
    return;
  }
  job_.request(analysis_snapshot());
}

void AnalysisModuleHost::update_stats_overlay_now() {
  place_shown_window_lines();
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
    const auto& module = analysis_module(analysis_module_type());
    const auto labels = module.table_labels(analysis_config_);
    results_table_->set_content(labels, module.table_heading(*published), published->rows, labels);
  }
  sync_module_overlays();
}

void AnalysisModuleHost::sync_module_overlays() {
  const auto& modules = analysis_modules();
  const AnalysisModule* running =
      has_analysis_module() ? find_analysis_module(analysis_module_type()) : nullptr;
  overlays_.resize(modules.size());
  for (std::size_t i = 0; i < modules.size(); ++i) {
    const bool active = &modules[i] == running;
    if (!overlays_[i] && active) overlays_[i] = modules[i].make_overlay(*this);
    if (overlays_[i]) overlays_[i]->sync(active);
  }
}

ModuleOverlay* AnalysisModuleHost::module_overlay(const AnalysisModule& module) const {
  const auto& modules = analysis_modules();
  const auto index = static_cast<std::size_t>(&module - modules.data());
  return index < overlays_.size() ? overlays_[index].get() : nullptr;
}

std::vector<std::shared_ptr<gui::Window>> AnalysisModuleHost::module_windows() const {
  std::vector<std::shared_ptr<gui::Window>> out;
  for (const auto& overlay : overlays_)
    if (overlay)
      for (auto& window : overlay->windows()) out.push_back(std::move(window));
  return out;
}

void AnalysisModuleHost::refresh_analysis_overlay_colors() {
  for (const auto& overlay : overlays_)
    if (overlay) overlay->refresh_colors();
  if (results_table_) results_table_->refresh_colors();
}

std::function<void()> AnalysisModuleHost::settings_opener() const {
  return [self = std::weak_ptr<AnalysisModuleHost*>(self_)] {
    if (auto cell = self.lock(); cell && *cell) (*cell)->show_analysis_settings_menu();
  };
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
    place_shown_window_lines();
    auto output = compute_analysis(analysis_snapshot());
    rows = output.rows;
    analysis_rows_ = rows;
    std::lock_guard lock(results_mutex_);
    analysis_results_ = std::make_shared<const AnalysisOutput>(std::move(output));
  }
  results_table_ = std::make_unique<ResultsTable>(
      *cell_, table_labels(analysis_module_type(), analysis_config_), rows, settings_opener());
  results_table_->top_offset = [self = std::weak_ptr<AnalysisModuleHost*>(self_)] {
    float room = 0.0f;
    if (auto cell = self.lock(); cell && *cell)
      for (const auto& overlay : (*cell)->overlays_)
        if (overlay) room += overlay->room_above_table();
    return room;
  };
  if (request) update_stats_overlay();
}

void AnalysisModuleHost::remove_stats_overlay() { results_table_.reset(); }

void AnalysisModuleHost::hide_stats_overlay() {
  if (results_table_) results_table_->hide();
  for (const auto& overlay : overlays_)
    if (overlay) overlay->hide();
}

void AnalysisModuleHost::show_stats_overlay() {
  if (results_table_) results_table_->show();
  for (const auto& overlay : overlays_)
    if (overlay) overlay->show();
}

// ---- plot items ----

AnalysisWindowLines& AnalysisModuleHost::window_lines() {
  if (!window_lines_) window_lines_ = std::make_unique<AnalysisWindowLines>(*cell_);
  return *window_lines_;
}

void AnalysisModuleHost::sync_window_lines() { window_lines().sync(); }

void AnalysisModuleHost::thaw() { raster::LineRaster::instance().invalidate(*cell_); }

std::vector<std::shared_ptr<plot::PlotSeries>> AnalysisModuleHost::candidate_series() const {
  std::vector<std::shared_ptr<plot::PlotSeries>> out;
  for (const auto& child : cell_->children()) {
    auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child);
    if (series && draws_connected_line(*series)) out.push_back(std::move(series));
  }
  return out;
}

std::shared_ptr<plot::PlotSeries> AnalysisModuleHost::selected_series() const {
  const auto value = analysis_config_.get("selected_series");
  const auto* ref = std::get_if<SeriesRef>(&value);
  if (!ref) return nullptr;
  for (const auto& series : candidate_series())
    if (series_record_uid(*series) == ref->uid) return series;
  return nullptr;
}

// ---- content changes ----

void AnalysisModuleHost::register_analysis_observer() {
  if (observer_) return;
  observer_ = std::make_shared<AnalysisContentObserver>(*this);
  plot_event_manager().register_observer(
      std::static_pointer_cast<plot::Plot>(cell_->shared_from_this()), observer_);
}

void AnalysisModuleHost::unregister_analysis_observer() {
  if (!observer_) return;
  plot_event_manager().unregister_observer(*cell_, *observer_);
  observer_.reset();
}

void AnalysisModuleHost::on_plot_content_changed() {
  if (has_analysis_module()) update_stats_overlay();
}

}  // namespace trazzo::plotting
