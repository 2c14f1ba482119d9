#include "plotting/downsampling/pass_runner.hpp"

#include <chrono>
#include <exception>
#include <set>

#include <fmt/format.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/logging.hpp"
#include "core/span_trace.hpp"
#include "platform/background.hpp"

namespace trazzo::plotting::downsampling {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

double ms_since(SteadyTime start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

struct LineTask {
  std::uint64_t plot_id;
  std::shared_ptr<PassSeries> record;
  double width_pixels;
  std::size_t coarse;
};

struct BandTask {
  std::uint64_t band_id;
  std::shared_ptr<const BandRecord> record;
  double width_pixels;
};

}  // namespace

DownsamplePass::DownsamplePass(PassHooks hooks) : hooks_(std::move(hooks)) {}

void DownsamplePass::run(const PassTicket& ticket) {
  const core::span_trace::Scope span(ticket.final ? "final pass" : "pass");
  const SteadyTime pass_start = std::chrono::steady_clock::now();
  const CancelToken& cancel = *ticket.cancel;
  if (cancel.cancelled()) return;
  // A live stream's passes (for its new data, or for the view following it: several a second)
  // log at debug level: the log file keeps one final pass per gesture of the user's.
  const core::LogLevel final_level =
      ticket.new_data || ticket.view.follows_live ? core::LogLevel::debug : core::LogLevel::info;
  if (ticket.final)
    core::throttle_logger().log(final_level, "Final downsample bypassing throttling");

  const auto range = served_range(ticket.view.x);
  if (!range) {
    if (ticket.final) hooks_.offer_detail({}, ticket.view.number);
    return;
  }
  const auto [x_min, x_max] = *range;
  const std::pair<double, double> view_x{ticket.view.x.min, ticket.view.x.max};
  const std::vector<PassCell> cells = hooks_.visible_cells();

  PassSettings settings = hooks_.settings();
  settings.ds_mult = clamp_multiplier(settings.ds_mult);
  settings.final = ticket.final;
  // Coarse lines drawn for this view are kept only while they still show the same data.
  settings.keep_coarse = ticket.final && !ticket.new_data && settings.raster_at_rest &&
                         applied_.coarse_view() == view_x;
  settings.view = view_x;
  const double setup_ms = ms_since(pass_start);

  const SteadyTime collection_start = std::chrono::steady_clock::now();
  std::vector<LineTask> line_tasks;
  std::vector<BandTask> band_tasks;
  for (const PassCell& cell : cells) {
    try {
      std::size_t n_lines = 0;
      for (const auto& s : cell.series) n_lines += s.shown && is_line_kind(s.record->kind) ? 1 : 0;
      const std::size_t coarse =
          coarse_points(settings, n_lines, cell.width_pixels, hooks_.too_many_points);
      for (const auto& s : cell.series)
        line_tasks.push_back({cell.plot_id, s.record, cell.width_pixels, coarse});
      for (const auto& b : cell.bands) {
        if (b.record && b.record->is_confidence_band)
          band_tasks.push_back({b.band_id, b.record, cell.width_pixels});
      }
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Error collecting lines from plot in downsample: ") +
                                 e.what());
    }
  }
  const double collection_ms = ms_since(collection_start);

  PassOutput output;
  const std::size_t total_tasks = line_tasks.size() + band_tasks.size();
  if (total_tasks > 0) {
    if (cancel.cancelled()) return;
    const SteadyTime threading_start = std::chrono::steady_clock::now();
    // Task i: the i-th line, then the bands. One that throws is logged; the others go on.
    auto run_task = [&](std::size_t i) {
      try {
        if (i < line_tasks.size()) {
          const LineTask& t = line_tasks[i];
          process_line(settings, *t.record, x_min, x_max, t.width_pixels, t.coarse, cancel, output);
          return;
        }
        const BandTask& t = band_tasks[i - line_tasks.size()];
        if (auto data = process_band(settings, *t.record, x_min, x_max, t.width_pixels, cancel))
          hooks_.set_band_data(t.band_id, *data);
      } catch (const std::exception& e) {
        core::error_logger().error(std::string("Downsample task failed: ") + e.what());
      }
    };
    if (total_tasks < pool_from_tasks) {
      for (std::size_t i = 0; i < total_tasks && !cancel.cancelled(); ++i) run_task(i);
    } else if (ticket.final) {
      // The picture the user waits for: at the window's priority, as this thread runs.
      platform::for_each_in_foreground(total_tasks, run_task);
    } else {
      // At most DOWNSAMPLE_WORKERS series at once, on TBB's long-lived workers rather than new
      // threads, in the background as this thread is.
      tbb::task_arena arena(static_cast<int>(DOWNSAMPLE_WORKERS));
      const platform::BackgroundWorkers background(arena);
      arena.execute([&] {
        tbb::task_group group;
        for (std::size_t i = 0; i < total_tasks && !cancel.cancelled(); ++i)
          group.run([&, i] { run_task(i); });
        group.wait();
      });
    }
    std::vector<SeriesWrite> writes = output.take_writes();
    applied_.apply(ticket.seq, view_x, writes, hooks_.set_series_data);
    // One summary per gesture reaches the log file: the passes while the view moves (up to
    // twenty a second) write theirs at debug level, to the console only.
    core::perf_logger().log(
        ticket.final ? final_level : core::LogLevel::debug,
        fmt::format("SUMMARY: Setup: {:.1f}ms | Collection: {:.1f}ms | Threading: {:.1f}ms | "
                    "TOTAL: {:.1f}ms | Lines: {} "
                    "| Bands: {}",
                    setup_ms, collection_ms, ms_since(threading_start), ms_since(pass_start),
                    line_tasks.size(), band_tasks.size()));
  }

  if (!cancel.cancelled()) {
    try {
      hooks_.refresh_scatter(ticket.final);
    } catch (const std::exception& e) {
      core::error_logger().error(std::string("Scatter raster refresh failed: ") + e.what());
    }
  }

  if (ticket.final && !cancel.cancelled()) {
    std::set<std::uint64_t> coarse_plots;
    if (settings.raster_at_rest) {
      for (const auto& t : line_tasks) {
        if (t.coarse != 0) coarse_plots.insert(t.plot_id);
      }
    }
    OfferedDetail offered;
    for (const SeriesWrite& d : output.take_details()) {
      const auto plot = hooks_.plot_of(d.series_id);
      if (!plot) continue;
      auto& entry = offered[*plot];
      entry.first[d.series_id] = d.data;
      entry.second = !coarse_plots.contains(*plot);
    }
    hooks_.offer_detail(offered, ticket.view.number);
  }

  if (cancel.cancelled()) return;
  hooks_.wake();
}

}  // namespace trazzo::plotting::downsampling
