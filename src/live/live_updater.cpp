#include "live/live_updater.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/text.hpp"
#include "core/thread_guard.hpp"
#include "live/live_source.hpp"
#include "platform/memory.hpp"
#include "platform/thread.hpp"

namespace trazzo::live {

double setting_number(const char* key, double fallback) {
  const core::Json value = core::preferences().get(key, fallback);
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    if (auto parsed = core::parse_decimal<double>(value.get<std::string>())) return *parsed;
  }
  return fallback;
}

LiveUpdater& LiveUpdater::instance() {
  static LiveUpdater updater;
  return updater;
}

LiveUpdater::~LiveUpdater() { stop_and_join(); }

double LiveUpdater::refresh_period(double hz) {
  // min and max keep their first operand unless the other is strictly smaller or larger,
  // so NaN ends at the lower bound.
  double clamped = hz;
  if (!(clamped < 30.0) && !std::isnan(clamped)) clamped = 30.0;
  if (std::isnan(clamped) || clamped < 0.5) clamped = 0.5;
  return 1.0 / clamped;
}

void LiveUpdater::ensure_running() {
  std::thread ended;
  {
    std::lock_guard lock(lock_);
    if (alive_) return;
    ended = std::move(thread_);
    alive_ = true;
    stop_ = false;
    thread_ = std::thread([this] {
      core::run_thread_body("pmu_live_updater", [this] {
        platform::set_current_thread_name("pmu_live_updater");
        loop();
      });
    });
  }
  // Joined outside the lock, whatever the ended thread still does on its way out.
  if (ended.joinable()) ended.join();
}

void LiveUpdater::stop_and_join() {
  std::thread ending;
  {
    std::lock_guard lock(lock_);
    stop_ = true;
    wake_.notify_all();
    ending = std::move(thread_);
  }
  if (!ending.joinable()) return;
  if (const auto serve = live_services().serve_ui) {
    std::unique_lock lock(lock_);
    while (alive_) {
      lock.unlock();
      serve();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !alive_; });
    }
  }
  ending.join();
}

bool LiveUpdater::running() const {
  std::lock_guard lock(lock_);
  return alive_;
}

bool LiveUpdater::sleep(double seconds) {
  std::unique_lock lock(lock_);
  return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; });
}

void LiveUpdater::loop() {
  // A stop or an escaping failure ends the thread too; the normal end is marked below.
  struct MarkEnded {
    LiveUpdater& u;
    bool marked = false;
    ~MarkEnded() {
      if (marked) return;
      std::lock_guard lock(u.lock_);
      u.alive_ = false;
    }
  } mark_ended{*this};
  double cost = 0.0;
  for (;;) {
    const double period = refresh_period(setting_number("pmu_refresh_hz", 5.0));
    if (!sleep(std::max(period, cost / MAX_DUTY - cost))) return;
    std::vector<std::shared_ptr<LivePmuSource>> sources;
    {
      // Deciding to end happens under the lock, so that a source registering now finds
      // the thread either still running or already marked as ended.
      std::lock_guard lock(lock_);
      sources = active_sources();
      if (sources.empty()) {
        alive_ = false;
        mark_ended.marked = true;
      }
    }
    if (sources.empty()) break;
    const auto begin = std::chrono::steady_clock::now();
    try {
      tick(sources);
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("PMU live update failed: ") + e.what());
    }
    cost = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  if (auto stop_all = live_services().stop_all_glides) stop_all();
}

void LiveUpdater::tick(const std::vector<std::shared_ptr<LivePmuSource>>& sources) {
  std::lock_guard lock(tick_lock_);
  const LiveServices services = live_services();
  LiveTables live;
  for (const auto& source : sources) {
    int open_files = 0;
    for (const auto& stream : source->all_streams()) {
      auto file = stream->file();
      if (file && !file->is_open()) {
        stream->detach();
        file = nullptr;
      } else if (file) {
        ++open_files;
      }
      if (stream->retired() || !stream->start_time()) continue;
      if (stream->buffer().version() == stream->shown_version) continue;
      if (!file && stream->shown_version >= 0) continue;
      auto [df, version] = stream->build_df();
      if (!df) continue;
      if (!file) {
        stream->open_file(df);
        ++open_files;
      } else {
        stream->publish(df);
        live.emplace_back(file, df);
      }
      stream->shown_version = version;
    }
    if (open_files == 0) {
      const auto streams = source->all_streams();
      if (std::any_of(streams.begin(), streams.end(),
                      [](const auto& s) { return s->shown_version >= 0; }))
        source->close();
    }
  }
  if (!live.empty() && services.refresh_live_plots) {
    const bool mouse_down = services.mouse_down ? services.mouse_down() : false;
    for (PlotCellId cell : services.refresh_live_plots(live, mouse_down))
      pending_plots_.insert(cell);
  }
  const double now = core::monotonic_seconds();
  const double recompute_period = setting_number("pmu_recompute_s", 1.0);
  if (!pending_plots_.empty() && now - last_recompute_ >= recompute_period) {
    const std::vector<PlotCellId> plots(pending_plots_.begin(), pending_plots_.end());
    pending_plots_.clear();
    last_recompute_ = now;
    if (services.recompute_plots) services.recompute_plots(plots);
  }
  if (services.update_all_follow_controls) services.update_all_follow_controls();
  if (!live.empty() && services.wake) services.wake();
  const std::size_t released = live_memory_released();
  if (released < released_at_trim_) released_at_trim_ = 0;  // the streams started anew
  if (released - released_at_trim_ >= std::max(TRIM_AFTER_BYTES, live_memory_used())) {
    released_at_trim_ = released;
    platform::trim_process_memory();
  }
}

}  // namespace trazzo::live
