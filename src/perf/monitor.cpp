#include "perf/monitor.hpp"

#include <algorithm>
#include <numeric>

#include "core/clock.hpp"

namespace trazzo::perf {

double presented_rate(const std::vector<Presented>& presented) {
  if (presented.size() < 2) return 0.0;
  const Presented& latest = presented.back();
  auto first = std::partition_point(presented.begin(), presented.end() - 2, [&](const auto& p) {
    return p.at < latest.at - frame_rate_span_s;
  });
  const double span = latest.at - first->at;
  return span > 0 ? static_cast<double>(latest.frame - first->frame) / span : 0.0;
}

PerfMonitor::Services PerfMonitor::default_services() {
  Services services;
  services.clock = core::ui_now;
  services.callbacks = &callback_stats();
  services.threads = platform::live_threads;
  return services;
}

PerfMonitor::PerfMonitor(Services services) : services_(std::move(services)) {}

CallbackStats& PerfMonitor::callbacks() const {
  return services_.callbacks ? *services_.callbacks : callback_stats();
}

void PerfMonitor::tick(const gui::FrameMetrics& metrics) {
  const auto frame = static_cast<std::int64_t>(metrics.frame);
  if (frame == 0 || frame == last_frame_count_) return;  // no new frame since the last pass
  last_frame_count_ = frame;
  if (!metrics.settles) last_active_frame_ = frame;
  last_metrics_at_.store(services_.clock());
  const double whole = metrics.events_s + metrics.rendering_s + metrics.presenting_s;
  frames_.append(whole);
  const double now = services_.clock();
  presented_.append({frame, now});
  // What the loop spent outside the frame, less its chosen sleep and the UI-queue entries it
  // ran: time the main thread was held up.
  const double busy = callbacks().busy_total();
  if (last_frame_end_ != 0.0)
    stalls_.append(
        std::max(0.0, now - last_frame_end_ - whole - idle_since_frame_ - (busy - busy_at_frame_)));
  idle_since_frame_ = 0.0;
  busy_at_frame_ = busy;
  last_frame_end_ = now;
  {
    std::lock_guard lock(latest_mutex_);
    latest_ = {metrics.events_s, metrics.rendering_s, metrics.presenting_s,
               metrics.vertices, metrics.indices,     metrics.windows};
  }
  if (consumers_.load() > 0 && services_.census && (census_under_way_ || now >= next_scan_)) {
    if (!census_under_way_) next_scan_ = now + scan_interval_s;
    auto scan = services_.census();
    census_under_way_ = !scan;
    if (scan) scan_.store(std::make_shared<const Scan>(std::move(*scan)));
  }
}

Snapshot PerfMonitor::snapshot() const {
  Snapshot s;
  const std::vector<double> frames = frames_.copy();
  if (!frames.empty()) {
    const double mean =
        std::accumulate(frames.begin(), frames.end(), 0.0) / static_cast<double>(frames.size());
    s.frame_ms = mean * 1000.0;
    s.frame_ms_worst = *std::max_element(frames.begin(), frames.end()) * 1000.0;
    s.slow_frames =
        std::count_if(frames.begin(), frames.end(), [](double f) { return f > slow_frame_s; });
    s.frames_counted = static_cast<std::int64_t>(frames.size());
  }
  s.fps = presented_rate(presented_.copy());
  const std::vector<double> stalls = stalls_.copy();
  if (!stalls.empty())
    s.stall_ms = std::accumulate(stalls.begin(), stalls.end(), 0.0) /
                 static_cast<double>(stalls.size()) * 1000.0;
  {
    std::lock_guard lock(latest_mutex_);
    s.events_ms = latest_.events * 1000.0;
    s.render_ms = latest_.render * 1000.0;
    s.present_ms = latest_.present * 1000.0;
    s.vertices = latest_.vertices;
    s.indices = latest_.indices;
    s.windows = latest_.windows;
  }
  s.frame_number = last_frame_count_;
  s.active_frame_number = last_active_frame_;
  if (const double at = last_metrics_at_.load(); at != 0.0) s.metrics_age = services_.clock() - at;
  if (const auto scan = scan_.load()) {
    s.plots = scan->plots;
    s.zombie_lines = scan->zombie_lines;
    s.live_lines = scan->live_lines;
    s.parked_lines = scan->parked_lines;
    s.scatters = scan->scatters;
    s.points = scan->points;
    s.all_points = scan->all_points;
    s.frozen_plots = scan->frozen_plots;
    s.overlay_items = scan->overlay_items;
    s.handlers = scan->handlers;
    s.scan_ms = scan->scan_ms;
    s.census = scan->census;
  }
  const CallbackSummary cb = callbacks().summary();
  s.cb_queued = cb.queued;
  s.cb_running = cb.running;
  s.cb_busy = cb.busy_fraction;
  s.cb_rate = cb.calls_per_s;
  s.cb_worst_name = cb.worst_name;
  s.cb_worst_ms = cb.worst_ms;
  s.cb_current_name = cb.current_name;
  s.cb_current_ms = cb.current_ms;
  if (services_.raster_events) {
    try {
      const auto [freezes, unfreezes, reason] = services_.raster_events();
      s.bakes = freezes;
      s.unfreezes = unfreezes;
      s.unfreeze_reason = reason;
    } catch (...) {
      // The readout only informs: a failing probe leaves its defaults.
    }
  }
  if (services_.threads) s.workers = interesting_threads(services_.threads());
  if (services_.files_loading) {
    try {
      s.loading_files = services_.files_loading();
    } catch (...) {
    }
  }
  s.raster_enabled = raster_at_rest_preference();
  s.target_fps = frame_rate_preference();
  return s;
}

PerfMonitor& monitor() {
  static PerfMonitor instance;
  return instance;
}

void tick(const gui::FrameMetrics& metrics) { monitor().tick(metrics); }

IdleScope::IdleScope(PerfMonitor& monitor)
    : monitor_(monitor), started_(monitor.now()), busy_before_(monitor.callbacks().busy_total()) {}

IdleScope::~IdleScope() {
  const double ran = monitor_.callbacks().busy_total() - busy_before_;
  monitor_.note_idle(std::max(0.0, monitor_.now() - started_ - ran));
}

}  // namespace trazzo::perf
