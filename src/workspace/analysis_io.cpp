#include "workspace/analysis_io.hpp"

#include <cmath>

#include <fmt/format.h>

#include "commands/identity.hpp"
#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/overlays.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::workspace {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

constexpr double restore_delay_s = 0.2;
// A restored window keeps at least this much of itself inside the program window.
constexpr int keep_width = 220;
constexpr int keep_height = 100;

Json to_json(const plotting::AnalysisValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, plotting::SeriesRef>) return nullptr;
        else return v;
      },
      value);
}

plotting::AnalysisValue from_json(const std::string& key, const Json& value) {
  if (value.is_null()) return std::monostate{};
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  throw WorkspaceError(fmt::format("analysis setting {} must be a plain value", key));
}

// The cell's series item with this id, of any kind.
std::shared_ptr<plot::PlotSeries> series_with_id(const plotting::PlotWidget& cell, commands::ItemId id) {
  for (const auto& child : cell.children())
    if (auto series = std::dynamic_pointer_cast<plot::PlotSeries>(child); series && series->uid() == id) return series;
  return nullptr;
}

float viewport_dpi() {
  const auto& dpi = host().dpi;
  const float value = dpi ? dpi() : 1.0f;
  return value > 0 ? value : 1.0f;
}

int truncated(const Json& value) { return static_cast<int>(std::trunc(value.get<double>())); }

void restore_cell_overlays(plotting::PlotWidget& cell, const PendingOverlay& saved) {
  if (cell.analysis_config.module_active()) cell.ensure_analysis_module(false);
  const auto visible = saved.stats.find("visible");
  if (visible != saved.stats.end() && visible->is_boolean() && visible->get<bool>() && !cell.stats_overlay())
    cell.toggle_stats_overlay();
  const float dpi = viewport_dpi();
  const ImVec2 display = plotting::display_size();
  const ImVec2 viewport{display.x / dpi, display.y / dpi};
  if (auto* table = cell.results_table()) apply_overlay_pos(*table->window(), table->state(), saved.stats, dpi, viewport);
  if (auto* fft = cell.fft_overlay()) apply_overlay_pos(*fft->window(), fft->state(), saved.fft, dpi, viewport);
  // A cell without a module has nothing to recompute, and its settings stay as saved.
  if (cell.has_analysis_module()) cell.update_stats_overlay();
  gui::ui::wake();
}

}  // namespace

Json serialize_analysis_config(const plotting::PlotWidget& cell) {
  Json out = Json::object();
  std::shared_ptr<plot::PlotSeries> selected;
  for (const auto& [key, value] : cell.analysis_config.values()) {
    if (const auto* ref = std::get_if<plotting::SeriesRef>(&value)) selected = series_with_id(cell, commands::current(ref->id));
    out[key] = to_json(value);
  }
  if (selected && !selected->label().empty()) {
    std::size_t occurrence = 0, seen = 0;
    for (const auto& candidate : cell.candidate_series()) {
      if (candidate->label() != selected->label()) continue;
      if (candidate == selected) {
        occurrence = seen;
        break;
      }
      ++seen;
    }
    out["selected_series_label"] = selected->label();
    out["selected_series_occurrence"] = occurrence;
  }
  return out;
}

OverlayPlaces serialize_overlay_places(const plotting::PlotWidget& cell) {
  OverlayPlaces places;
  const float dpi = viewport_dpi();
  if (auto* table = cell.results_table()) {
    places.stats = overlay_logical_pos(*table->window(), table->state(), dpi);
    (*places.stats)["visible"] = true;
    (*places.stats)["logical"] = true;
  }
  if (auto* fft = cell.fft_overlay()) {
    places.fft = overlay_logical_pos(*fft->window(), fft->state(), dpi);
    (*places.fft)["logical"] = true;
  }
  return places;
}

Json overlay_logical_pos(const gui::Window& window, const plotting::FloatingWindowState& state, float dpi) {
  Json out = Json::object();
  if (state.docked) out["docked"] = true;
  if (state.anchor) {
    out["fx"] = static_cast<double>(state.anchor->x);
    out["fy"] = static_cast<double>(state.anchor->y);
  }
  std::optional<ImVec2> pos;
  if (window.state().visible) pos = window.state().rect.min;
  else if (state.saved_pos) pos = state.saved_pos;
  if (pos) {
    out["x"] = static_cast<int>(std::trunc(pos->x / dpi));
    out["y"] = static_cast<int>(std::trunc(pos->y / dpi));
  }
  return out;
}

void restore_analysis_config(plotting::PlotWidget& cell, const Json& saved) {
  if (!saved.is_object()) throw WorkspaceError("analysis settings must be a mapping");
  Json copy = saved;
  std::string label;
  if (const auto it = copy.find("selected_series_label"); it != copy.end() && it->is_string()) label = it->get<std::string>();
  long occurrence = 0;
  if (const auto it = copy.find("selected_series_occurrence"); it != copy.end() && it->is_number_integer())
    occurrence = it->get<long>();
  for (const char* key : {"selected_series", "selected_series_label", "selected_series_occurrence"}) copy.erase(key);
  // Files from before the mean window existed analysed without it.
  if (!copy.contains("use_mean_window")) copy["use_mean_window"] = false;
  plotting::AnalysisValues values;
  for (const auto& [key, value] : copy.items()) values.emplace_back(key, from_json(key, value));
  cell.analysis_config.update(values);
  if (label.empty()) return;
  bool found = false;
  for (const auto& candidate : cell.candidate_series()) {
    if (candidate->label() != label) continue;
    cell.analysis_config.set("selected_series", plotting::SeriesRef{candidate->uid()});
    found = true;
    if (occurrence-- <= 0) break;
  }
  if (!found) log().warning("Could not find series with label '{}'", label);
}

void apply_overlay_pos(gui::Window& window, plotting::FloatingWindowState& state, const Json& saved, float dpi,
                       ImVec2 viewport) {
  const auto flag = [&](const char* key) {
    const auto it = saved.find(key);
    return it != saved.end() && it->is_boolean() && it->get<bool>();
  };
  if (flag("docked")) {
    state.docked = true;
    return;
  }
  const bool has_x = saved.contains("x");
  if (saved.contains("fx") || has_x) state.docked = false;
  if (saved.contains("fx"))
    state.anchor = ImVec2(static_cast<float>(saved.at("fx").get<double>()), static_cast<float>(saved.at("fy").get<double>()));
  if (!has_x) return;
  int x = truncated(saved.at("x"));
  int y = saved.contains("y") ? truncated(saved.at("y")) : 100;
  if (!flag("logical")) {  // physical pixels, from files of earlier versions
    x = static_cast<int>(std::trunc(x / dpi));
    y = static_cast<int>(std::trunc(y / dpi));
  }
  x = std::max(0, std::min(x, static_cast<int>(viewport.x) - keep_width));
  y = std::max(0, std::min(y, static_cast<int>(viewport.y) - keep_height));
  const ImVec2 pos{x * dpi, y * dpi};
  window.set_pos(pos);
  state.saved_pos = pos;
  log().debug("\u2713 Restored overlay at ({}, {})", x, y);
}

void restore_overlays_deferred(std::vector<PendingOverlay> pending) {
  gui::ui::post_after(
      restore_delay_s,
      [pending = std::move(pending)] {
        for (const auto& saved : pending) {
          try {
            if (auto cell = saved.cell.lock()) restore_cell_overlays(*cell, saved);
          } catch (const std::exception& e) {
            log().error("Failed to restore overlay: {}", e.what());
          }
        }
        try {
          if (auto bar = host().plot_book_tab_bar.lock()) plotting::apply_overlay_visibility(*bar);
        } catch (const std::exception& e) {
          log().error("Failed to reassert overlay visibility: {}", e.what());
        }
        gui::ui::wake();
      },
      "restore_overlays");
}

}  // namespace trazzo::workspace
