#include "perf/diagnosis.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "core/text.hpp"

namespace trazzo::perf {

std::string fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

std::string grouped(std::int64_t value) {
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string text = core::group_thousands(magnitude);
  if (value < 0) text.insert(text.begin(), '-');
  return text;
}

std::string heaviest(const Census& census, const std::vector<std::string_view>& exclude,
                     std::size_t limit) {
  std::vector<const CensusEntry*> rows;
  for (const auto& entry : census)
    if (entry.points != 0 &&
        std::find(exclude.begin(), exclude.end(), entry.label) == exclude.end())
      rows.push_back(&entry);
  std::sort(rows.begin(), rows.end(), [](const CensusEntry* a, const CensusEntry* b) {
    return std::tie(a->points, a->label, a->items) > std::tie(b->points, b->label, b->items);
  });
  std::string phrase;
  for (std::size_t i = 0; i < rows.size() && i < limit; ++i) {
    if (i) phrase += ", ";
    phrase +=
        fmt::format("{} x{} ({} pts)", rows[i]->label, rows[i]->items, grouped(rows[i]->points));
  }
  return phrase;
}

namespace {

std::string joined_or_none(const std::vector<std::string>& texts) {
  std::string joined;
  for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? ", " : "") + texts[i];
  return joined.empty() ? "none" : joined;
}

}  // namespace

std::vector<Cause> diagnose(const Snapshot& s) {
  std::vector<Cause> causes;
  const auto add = [&](std::string severity, std::string headline, std::string detail) {
    causes.push_back({std::move(severity), std::move(headline), std::move(detail)});
  };

  // The callback thread: blocked, busy, behind.
  if (s.cb_current_ms > 500 && !s.cb_current_name.empty()) {
    add("warn", "Callback thread blocked in " + s.cb_current_name,
        "Running for " + fixed(s.cb_current_ms / 1000, 1) +
            "s. Every click, drag and axis handler is queued behind it (" +
            std::to_string(s.cb_queued) + " waiting).");
  } else if (s.cb_busy > 0.6) {
    add("warn", "Callback thread " + fixed(s.cb_busy * 100, 0) + "% busy",
        fixed(s.cb_rate, 0) + " callbacks/s; slowest " +
            (s.cb_worst_name.empty() ? "?" : s.cb_worst_name) + " at " + fixed(s.cb_worst_ms, 0) +
            "ms. Callbacks run on one shared thread, so this delays unrelated interactions.");
  } else if (s.cb_queued > 4) {
    add("warn", std::to_string(s.cb_queued) + " callbacks queued",
        "The callback thread is behind; input is being handled late.");
  }

  // Workers and the main loop.
  if (s.loading_files) {
    add("warn", "Loading files in the background",
        "file_queue_worker competes with the main thread for CPU, memory and shared locks; the "
        "main loop is "
        "stalling " +
            fixed(s.stall_ms, 1) + "ms between frames.");
  } else if (s.stall_ms > 5.0) {
    add("warn", "Main loop stalling " + fixed(s.stall_ms, 1) + "ms between frames",
        "Time lost outside rendering and the callback thread - the main thread waiting on a lock "
        "that a worker "
        "thread holds. Active: " +
            joined_or_none(s.workers) + ".");
  }

  // Raster at rest.
  if (s.zombie_lines != 0) {
    add("warn", std::to_string(s.zombie_lines) + " frozen series are still drawing",
        "Their data was replaced after the plot was baked, so ImPlot draws them on top of the "
        "texture and the plot "
        "pays twice. Writes to a parked series must go through line_raster.set_series_data.");
  }
  if (s.bakes >= 3) {
    add("warn", "Plot re-baked " + std::to_string(s.bakes) + " times in 5s",
        "Something keeps invalidating it: " +
            (s.unfreeze_reason.empty() ? std::string("unknown") : s.unfreeze_reason) +
            " changed. Every bake is a full ImPlot render on the main thread, and that frame is "
            "the hitch you feel. "
            "Zooming or panning costs one bake each time the view stays still for the settle "
            "delay.");
  }

  // Geometry.
  const std::int64_t unexplained = s.all_points - s.points;
  if (unexplained > 50000) {
    const std::string worst =
        heaviest(s.census, {"PlotLine", "PlotLine (frozen)", "PlotStairs", "PlotStairs (frozen)"});
    add("warn", grouped(unexplained) + " points drawn by items that are not live series",
        "Heaviest: " + (worst.empty() ? std::string("unknown") : worst) +
            ". Raster-at-rest parks PlotLine only, so these keep redrawing every frame even while "
            "the plot reads as "
            "frozen.");
  }
  if (s.render_ms > 8.0) {
    std::string detail = std::to_string(s.live_lines) + " live series, " + grouped(s.points) +
                         " points, " + grouped(s.vertices) + " vertices submitted.";
    if (s.frozen_plots == 0 && s.plots != 0 && s.raster_enabled)
      detail +=
          " No plot is frozen: raster-at-rest re-arms only once the view is quiet, so continuous "
          "interaction keeps "
          "every line live.";
    else if (!s.raster_enabled)
      detail += " Raster-at-rest is off in Preferences > Plotting.";
    add("warn", "Rendering costs " + fixed(s.render_ms, 1) + "ms/frame", std::move(detail));
  } else if (s.points > 500000 && s.live_lines != 0) {
    add("info",
        grouped(s.points) + " points live across " + std::to_string(s.live_lines) + " series",
        "Still keeping up, but this is the first thing to grow when you add files. Lower 'Points "
        "while panning' or "
        "downsampling to trim it.");
  }

  // Frame timing.
  if (s.present_ms > 10.0 && s.render_ms < 4.0) {
    add("info", "Waiting " + fixed(s.present_ms, 1) + "ms on the display",
        "Frame submission/vsync, expected when capped at " + std::to_string(s.target_fps) +
            " FPS.");
  }
  if (s.events_ms > 4.0) {
    add("info", "Event handling costs " + fixed(s.events_ms, 1) + "ms/frame",
        std::to_string(s.handlers) +
            " handlers attached across visible plots are evaluated every frame.");
  }
  if (s.metrics_age > 1.0) {
    add("info", "Frame numbers are " + fixed(s.metrics_age, 0) + "s old",
        "Nothing has rendered since frame " + grouped(s.frame_number) +
            ": the app draws only when something changes. Vertices, frame time and the timing "
            "split all describe "
            "that frame, not now - the item counts below are current.");
  }
  if (s.vertices > 1000000 && s.plots == 0 && s.metrics_age <= 1.0) {
    add("warn", grouped(s.vertices) + " GPU vertices and the scan found no plots",
        "Nothing here is measuring the plots - the counts below are not 'empty', they are 'not "
        "looked at'. Report "
        "this rather than reading the zeros as real.");
  } else if (s.vertices > 1000000 && s.all_points < 20000 && s.metrics_age <= 1.0) {
    const std::string census = heaviest(s.census);
    add("warn",
        grouped(s.vertices) + " GPU vertices but only " + grouped(s.all_points) +
            " points in visible plots",
        "The geometry is coming from somewhere this scan does not reach - a plot on another tab "
        "still rendering, or "
        "non-plot UI. Census: " +
            (census.empty() ? std::string("nothing counted") : census) + ".");
  }

  if (causes.empty()) {
    add("ok", "Nothing is holding the frame back",
        fixed(s.fps, 0) + " FPS with " + fixed(s.render_ms, 1) +
            "ms of rendering and an idle callback thread.");
  }
  return causes;
}

}  // namespace trazzo::perf
