#include "plotting/analysis_module_host_io.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "document/model.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/fft/fft_overlay.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

using document::live_document;

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

// A restored window keeps at least this much of itself inside the program window.
constexpr int keep_width = 220;
constexpr int keep_height = 100;

// A place beyond what an int holds (a hand-edited file) stands at the end of that range, to be
// clamped into the window like any other.
int truncated(const Json& value) {
  return static_cast<int>(std::clamp(std::trunc(value.get<double>()),
                                     double{std::numeric_limits<int>::min()},
                                     double{std::numeric_limits<int>::max()}));
}

// A window's station within its plot, each way from 0 (flush left or top) to 1; a station
// that is not a number (a hand-edited file) is none, which leaves the window where it is drawn.
std::optional<ImVec2> station(const Json& fx, const Json& fy) {
  const double x = fx.get<double>(), y = fy.get<double>();
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return ImVec2(static_cast<float>(std::clamp(x, 0.0, 1.0)),
                static_cast<float>(std::clamp(y, 0.0, 1.0)));
}

// Builds the cell's module windows and puts them back at their saved places.
void restore_cell_overlays(PlotCell& cell, const Json& stats, const Json& fft_place, float dpi) {
  AnalysisModuleHost& host = analysis_host(cell);
  host.defer_module_build(false);
  if (host.analysis_config().module_active()) host.ensure_analysis_module(false);
  const auto visible = stats.find("visible");
  live_document().show_results_table(
      cell.record_uid(), visible != stats.end() && visible->is_boolean() && visible->get<bool>());
  const ImVec2 display = display_size();
  const ImVec2 viewport{display.x / dpi, display.y / dpi};
  if (auto* table = host.results_table())
    apply_overlay_pos(*table->window(), table->state(), stats, dpi, viewport);
  if (auto* fft = fft_overlay(host))
    apply_overlay_pos(*fft->window(), fft->state(), fft_place, dpi, viewport);
  // A cell without a module has nothing to recompute, and its settings stay as saved.
  if (host.has_analysis_module()) host.update_stats_overlay();
  gui::ui::wake();
}

}  // namespace

Json encode_analysis_value(const AnalysisValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, SeriesRef>)
          return nullptr;
        else
          return v;
      },
      value);
}

AnalysisValue decode_analysis_value(const std::string& key, const Json& value) {
  if (value.is_null()) return std::monostate{};
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return value.get<std::string>();
  throw std::invalid_argument(fmt::format("analysis setting {} must be a plain value", key));
}

namespace {

bool plain(const Json& value) {
  return value.is_null() || value.is_boolean() || value.is_number() || value.is_string();
}

// "must be "a", "b" or "c"".
std::string one_of(const std::vector<std::string_view>& choices) {
  std::string out = "must be";
  for (std::size_t i = 0; i < choices.size(); ++i)
    out += fmt::format("{}\"{}\"",
                       i == 0                    ? " "
                       : i + 1 == choices.size() ? " or "
                                                 : ", ",
                       choices[i]);
  return out;
}

// What is wrong with `value` for a key whose new cell holds `setting`; none when it fits.
std::optional<std::string> misfit(const AnalysisSetting& setting, const Json& value) {
  return std::visit(
      [&](const auto& fallback) -> std::optional<std::string> {
        using T = std::decay_t<decltype(fallback)>;
        if constexpr (std::is_same_v<T, bool>) {
          if (!value.is_boolean()) return "must be true or false";
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          if (!value.is_number_integer()) return "must be a whole number";
        } else if constexpr (std::is_same_v<T, std::string>) {
          const auto& choices = setting.choices;
          if (!value.is_string()) return choices.empty() ? "must be text" : one_of(choices);
          if (!choices.empty() &&
              std::ranges::find(choices, value.get<std::string>()) == choices.end())
            return one_of(choices);
        } else {  // a time; one placed only later may be none until then
          const bool unset = std::is_same_v<T, std::monostate> && value.is_null();
          if (!value.is_number() && !unset) return "must be a number";
        }
        return std::nullopt;
      },
      setting.default_value);
}

}  // namespace

std::optional<std::string> read_saved_setting(const std::string& key, Json& value) {
  std::optional<std::string> problem;
  Json fallback = nullptr;
  if (key == "selected_series") {
    return std::nullopt;  // never read: the series is named by the two keys below
  } else if (key == "selected_series_label") {
    if (!value.is_string()) problem = "must be text";
  } else if (key == "selected_series_occurrence") {
    if (!value.is_number_integer()) problem = "must be a whole number";
  } else if (const auto* setting = find_analysis_setting(key)) {
    problem = misfit(*setting, value);
    fallback = encode_analysis_value(setting->default_value);
  } else if (!plain(value)) {
    problem = "must be a plain value";
  }
  if (problem) value = std::move(fallback);
  return problem;
}

OverlayPlaces serialize_overlay_places(const PlotCell& cell, float dpi) {
  OverlayPlaces places;
  if (auto* table = analysis_host(cell).results_table()) {
    places.stats = overlay_logical_pos(*table->window(), table->state(), dpi);
    (*places.stats)["visible"] = true;
    (*places.stats)["logical"] = true;
  }
  if (auto* fft = fft_overlay(cell.module_host())) {
    places.fft = overlay_logical_pos(*fft->window(), fft->state(), dpi);
    (*places.fft)["logical"] = true;
  }
  return places;
}

Json overlay_logical_pos(const gui::Window& window, const FloatingWindowState& state, float dpi) {
  Json out = Json::object();
  if (state.docked) out["docked"] = true;
  if (state.anchor) {
    out["fx"] = static_cast<double>(state.anchor->x);
    out["fy"] = static_cast<double>(state.anchor->y);
  }
  std::optional<ImVec2> pos;
  if (window.state().visible)
    pos = window.state().rect.min;
  else if (state.saved_pos)
    pos = state.saved_pos;
  if (pos) {
    out["x"] = static_cast<int>(std::trunc(pos->x / dpi));
    out["y"] = static_cast<int>(std::trunc(pos->y / dpi));
  }
  return out;
}

AnalysisValues saved_analysis_values(const Json& saved, const document::Cell& cell) {
  if (!saved.is_object()) throw std::invalid_argument("analysis settings must be a mapping");
  Json copy = saved;
  std::string label;
  if (const auto it = copy.find("selected_series_label"); it != copy.end() && it->is_string())
    label = it->get<std::string>();
  long occurrence = 0;
  if (const auto it = copy.find("selected_series_occurrence");
      it != copy.end() && it->is_number_integer())
    occurrence = it->get<long>();
  for (const char* key : {"selected_series", "selected_series_label", "selected_series_occurrence"})
    copy.erase(key);
  // Files from before the mean window existed analysed without it.
  if (!copy.contains("use_mean_window")) copy["use_mean_window"] = false;
  AnalysisValues values;
  for (const auto& [key, value] : copy.items())
    values.emplace_back(key, decode_analysis_value(key, value));
  if (!label.empty()) {
    document::Id selected = 0;
    for (const auto& candidate : cell.series) {
      if (!document::analysable(candidate) || series_label(candidate) != label) continue;
      selected = candidate.uid;
      if (occurrence-- <= 0) break;
    }
    if (selected)
      values.emplace_back("selected_series", SeriesRef{selected});
    else
      log().warning("Could not find series with label '{}'", label);
  }
  return values;
}

std::optional<document::Module> loaded_module(const document::Cell& read,
                                              const document::Cell& held) {
  if (!read.module || !read.module->settings || read.module->settings->empty()) return std::nullopt;
  document::Module module = *read.module;
  module.uid = document::new_id();
  try {
    // The saved settings over the defaults, as a new cell's settings merged with them.
    Json settings = settings_json(AnalysisConfig().values());
    const Json saved = settings_json(saved_analysis_values(*read.module->settings, held));
    for (const auto& [key, value] : saved.items()) settings[key] = value;
    module.settings = std::move(settings);
  } catch (const std::exception& e) {
    log().error("Failed to restore analysis_config: {}", e.what());
    return std::nullopt;
  }
  return module;
}

void apply_overlay_pos(gui::Window& window, FloatingWindowState& state, const Json& saved,
                       float dpi, ImVec2 viewport) {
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
  if (saved.contains("fx")) state.anchor = station(saved.at("fx"), saved.at("fy"));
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

CellRecordCodec analysis_record_codec() {
  return {[](PlotCell& cell, TabRebuild& tab) {
    const document::Cell& record = live_document().cell(cell.record_uid());
    // A new cell's settings are what its module starts from.
    static const Json defaults = settings_json(AnalysisConfig().values());
    if (!record.module || !record.module->settings || *record.module->settings == defaults) return;
    const document::Module& module = *record.module;
    AnalysisValues values;
    for (const auto& [key, value] : module.settings->items())
      values.emplace_back(key, settings_value(value));
    // What a new cell shows needs no windows.
    const bool windows = module.results_table || module.spectrum ||
                         module.settings->value("module_active", false) == true;
    // The module is built once the tab has been laid out, below.
    AnalysisModuleHost& host = analysis_host(cell);
    host.defer_module_build(windows);
    host.show_settings(values);
    if (!windows) return;
    log().debug("Restored analysis_config for plot {}", record.index);
    // A place that is no mapping counts as none.
    const auto place = [](const std::optional<Json>& saved) {
      return saved && saved->is_object() ? *saved : Json::object();
    };
    tab.after_layout(
        [cell = std::weak_ptr(std::static_pointer_cast<PlotCell>(cell.shared_from_this())),
         stats = place(module.results_table), fft = place(module.spectrum), dpi = tab.dpi()] {
          if (auto rebuilt = cell.lock()) restore_cell_overlays(*rebuilt, stats, fft, dpi);
        });
  }};
}

}  // namespace trazzo::plotting
