#include "perf/perf_panel.hpp"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

namespace trazzo::perf {

PerfPanel::PerfPanel(gui::Item& host, float viewport_width, float dpi,
                     const gui::Appearance& appearance, std::shared_ptr<gui::Theme> theme)
    : appearance_(appearance), dpi_(dpi) {
  const ImVec2 size{panel_width * dpi, panel_height * dpi};
  window_ = host.add<gui::Window>("Performance");
  window_->closable = true;
  window_->set_size(size);
  window_->set_pos({std::max(10 * dpi, viewport_width - size.x - 30 * dpi), 60 * dpi});
  if (theme) window_->theme = std::move(theme);

  window_->add<gui::Separator>("Bottleneck");
  const ImVec4 muted = appearance_.muted_text_color();
  for (auto& slot : causes_) {
    slot.headline = window_->add<WrappedText>("", 390 * dpi);
    slot.detail = window_->add<WrappedText>("", 390 * dpi);
    slot.detail->color = muted;
    slot.gap = window_->add<gui::Spacer>(ImVec2(0, 4 * dpi));
    for (gui::Item* item :
         {static_cast<gui::Item*>(slot.headline.get()), static_cast<gui::Item*>(slot.detail.get()),
          static_cast<gui::Item*>(slot.gap.get())})
      item->set_show(false);
  }
  section("Frame",
          {{"Frame rate", "FPS", nullptr},
           {"Last frame", "age",
            "How long ago the frame these numbers describe was drawn. The app renders only when "
            "something "
            "changes, so on an idle plot the vertex count and timings can be minutes old while the "
            "item "
            "counts below are current"},
           {"Frame time", "frame", nullptr},
           {"Slow frames", "slow", "Frames under 55 FPS in the last ~1s"},
           {"Rendering", "render", "Traversing the UI and building ImPlot geometry"},
           {"Event handling", "events", "Input plus every attached handler"},
           {"Presenting", "present", "GPU submit and vsync wait"},
           {"Stalled", "stall",
            "Time between frames unaccounted for: neither drawing, nor running callbacks, nor idle "
            "- the "
            "main thread was held up, for instance by a lock that a worker thread holds"}});
  section("Drawing",
          {{"Visible plots", "plots", nullptr},
           {"Live series", "live", "Redrawn from their points every frame"},
           {"Frozen series", "parked", "Replaced by one raster image (raster at rest)"},
           {"Bakes (5s)", "bakes",
            "How often the plot was rasterised recently, and what keeps invalidating it. Each bake "
            "is a full ImPlot "
            "render on the main thread; repeated bakes cost more than never freezing"},
           {"Points drawn", "points", "Points on live series (PlotLine)"},
           {"Points, all items", "all_points",
            "Every drawing item in the plot, whatever its type. Bigger than 'Points drawn' means "
            "something other "
            "than a live series is feeding the GPU - raster-at-rest only parks PlotLine"},
           {"Scatters", "scatters", nullptr},
           {"Overlay items", "overlays", "Annotations, lines, query rects, bands"},
           {"Handlers", "handlers", "Evaluated every frame across visible plots"},
           {"GPU vertices", "vertices", nullptr}});
  window_->add<gui::Spacer>(ImVec2(0, 6 * dpi));
  window_->add<gui::Separator>("What is drawing");
  for (auto& line : census_rows_) {
    line = window_->add<gui::Text>("");
    line->set_show(false);
  }
  section("Callback thread", {{"Occupancy", "cb_busy", nullptr},
                              {"Rate", "cb_rate", nullptr},
                              {"Queued", "cb_queued", "Callbacks waiting for the thread"},
                              {"Slowest (5s)", "cb_worst", nullptr},
                              {"Running now", "cb_current", nullptr}});
  section("Background", {{"Loading files", "loading", nullptr},
                         {"Worker threads", "workers", nullptr},
                         {"Raster at rest", "raster", nullptr}});
}

void PerfPanel::section(const char* title, const std::vector<RowSpec>& rows) {
  window_->add<gui::Spacer>(ImVec2(0, 6 * dpi_));
  window_->add<gui::Separator>(title);
  // A two-column table puts every value in one column, 135 pixels from the row's start.
  auto table = window_->add<gui::Table>(
      std::vector<gui::TableColumn>{{"", 135 * dpi_, false}, {"", 0, true}},
      fmt::format("##perf_{}", title));
  table->header = false;
  table->borders = false;
  std::vector<std::pair<std::shared_ptr<gui::Text>, const char*>> tips;
  for (const auto& spec : rows) {
    auto row = table->add<gui::TableRow>();
    auto name = row->add<gui::Text>(spec.label);
    rows_[spec.key] = row->add<gui::Text>("-");
    if (spec.tooltip && *spec.tooltip) tips.emplace_back(name, spec.tooltip);
  }
  for (const auto& [name, text] : tips) {
    auto tooltip = window_->add<gui::Tooltip>();
    tooltip->target = name;
    tooltip->add<WrappedText>(text, 280 * dpi_);
  }
}

void PerfPanel::set(const std::string& key, const std::string& value) {
  if (const auto it = rows_.find(key); it != rows_.end()) it->second->set_label(value);
}

void PerfPanel::update(const Snapshot& s, const std::vector<Cause>& causes) {
  for (std::size_t i = 0; i < causes_.size(); ++i) {
    const bool visible = i < causes.size();
    const CauseSlot& slot = causes_[i];
    if (visible) {
      slot.headline->set_label("- " + causes[i].headline);
      slot.headline->color = severity_color(causes[i].severity, appearance_);
      slot.detail->set_label("   " + causes[i].detail);
    }
    slot.headline->set_show(visible);
    slot.detail->set_show(visible);
    slot.gap->set_show(visible);
  }

  const bool stale = s.metrics_age > stale_after_s;
  set("FPS", fixed(s.fps, 0) + "  (target " + std::to_string(s.target_fps) + ")");
  set("age", fmt::format("#{}   {}", grouped(s.frame_number),
                         stale ? fixed(s.metrics_age, 0) + "s ago  (idle)" : "this frame"));
  set("frame", fixed(s.frame_ms, 1) + " ms   worst " + fixed(s.frame_ms_worst, 1) + " ms");
  set("slow", std::to_string(s.slow_frames) + " / " + std::to_string(s.frames_counted));
  set("render", fixed(s.render_ms, 2) + " ms");
  set("events", fixed(s.events_ms, 2) + " ms");
  set("present", fixed(s.present_ms, 2) + " ms");
  set("stall", fixed(s.stall_ms, 2) + " ms");
  set("plots", std::to_string(s.plots));
  set("live", std::to_string(s.live_lines));
  set("parked", std::to_string(s.parked_lines));
  std::string bakes =
      std::to_string(s.bakes) + " baked / " + std::to_string(s.unfreezes) + " dropped";
  if (!s.unfreeze_reason.empty()) bakes += "   (" + s.unfreeze_reason + " changed)";
  set("bakes", bakes);
  set("points", grouped(s.points));
  set("all_points", grouped(s.all_points));
  set("scatters", std::to_string(s.scatters));
  set("overlays", std::to_string(s.overlay_items));
  set("handlers", std::to_string(s.handlers));
  set("vertices", grouped(s.vertices) + (stale ? "  (stale)" : ""));
  set("cb_busy", fixed(s.cb_busy * 100, 0) + " %");
  set("cb_rate", fixed(s.cb_rate, 0) + " /s");
  set("cb_queued", std::to_string(s.cb_queued));
  set("cb_worst",
      s.cb_worst_name.empty() ? "-" : s.cb_worst_name + "  " + fixed(s.cb_worst_ms, 0) + " ms");
  set("cb_current", s.cb_current_name.empty()
                        ? "idle"
                        : s.cb_current_name + "  " + fixed(s.cb_current_ms, 0) + " ms");

  std::vector<const CensusEntry*> entries;
  for (const auto& entry : s.census) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const CensusEntry* a, const CensusEntry* b) {
    return std::tie(b->points, b->items, a->label) < std::tie(a->points, a->items, b->label);
  });
  for (std::size_t i = 0; i < census_rows_.size(); ++i) {
    const auto& line = census_rows_[i];
    if (i >= entries.size()) {
      line->set_show(false);
      continue;
    }
    const CensusEntry& entry = *entries[i];
    line->set_label(
        fmt::format("  {} x{}   {} pts", entry.label, entry.items, grouped(entry.points)));
    const bool series =
        entry.label.starts_with("PlotLine") || entry.label.starts_with("PlotStairs");
    line->color =
        entry.points > 50000 && !series ? appearance_.warning_color() : appearance_.text_color();
    line->set_show(true);
  }

  set("loading", s.loading_files ? "yes" : "no");
  std::string workers;
  for (std::size_t i = 0; i < s.workers.size(); ++i) workers += (i ? ", " : "") + s.workers[i];
  set("workers", workers.empty() ? "none" : workers);
  set("raster", s.raster_enabled ? "on" : "off");
}

}  // namespace trazzo::perf
