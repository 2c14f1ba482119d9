#include "plotting/live/live_mode.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/thread_guard.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/series_records.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_engine.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting::live {
namespace {

core::Logger log() { return core::get_logger("LIVE"); }

// Longest wait for one drop to report its new line.
constexpr auto kDropTimeout = std::chrono::seconds(120);

// Waits up to `seconds` for the stop request; true when stop was requested.
bool wait_for_stop(const std::stop_token& stop, double seconds) {
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  return cv.wait_for(lock, stop, std::chrono::duration<double>(seconds), [] { return false; }) ||
         stop.stop_requested();
}

struct Affected {
  std::weak_ptr<PlotCell> cell;
  std::string column;
  TransformValues values;
  std::shared_ptr<plot::PlotSeries> old_line;
  document::Id old_record = 0;
};

// Moves a new series' record into the slot of the old one it replaces, just before it, so that
// the binder shows the new item where the old one stood.
void take_slot_of(document::Id fresh, document::Id old) {
  auto& model = live_document();
  const document::Id cell = model.cell_of_series(old);
  const auto& held = model.cell(cell).series;
  const auto slot_of = [&](document::Id uid) {
    return static_cast<std::size_t>(std::ranges::find(held, uid, &document::Series::uid) -
                                    held.begin());
  };
  const std::size_t from = slot_of(fresh);
  const std::size_t to = slot_of(old);
  // The slot counts the records left once the moved one is taken out.
  model.move_series(fresh, cell, from < to ? to - 1 : to);
}

// What the user is told when lines start waiting for the columns `columns` of `path`.
std::string waiting_message(const std::string& path, const std::set<std::string>& columns) {
  std::string names;
  for (const auto& column : columns) names += (names.empty() ? "'" : ", '") + column + "'";
  const bool one = columns.size() == 1;
  return "LIVE: the reloaded " + core::path_from_utf8(path).filename().string() + " lacks " +
         names +
         (one ? " - its line keeps its last data and follows the file again when the "
                "column is back"
              : " - their lines keep their last data and follow the file again when the "
                "columns are back");
}

}  // namespace

std::string suffixed_name(std::string_view filename, int n) {
  // Last component of a Windows path: after the last separator and after a drive prefix.
  auto cut = filename.find_last_of("\\/");
  std::string_view name = cut == std::string_view::npos ? filename : filename.substr(cut + 1);
  if (cut == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  const auto dot = name.rfind('.');
  const bool split = dot != std::string_view::npos && dot != 0 && dot + 1 != name.size();
  const auto stem = split ? name.substr(0, dot) : name;
  const auto suffix = split ? name.substr(dot) : std::string_view{};
  return std::string(stem) + " (" + std::to_string(n) + ")" + std::string(suffix);
}

bool ChangeConfirmer::observe(const std::string& path, std::int64_t time) {
  auto accepted = accepted_.find(path);
  if (accepted == accepted_.end()) {
    accepted_.emplace(path, time);
    return false;
  }
  if (accepted->second == time) return false;
  auto pending = pending_.find(path);
  if (pending != pending_.end() && pending->second == time) {
    pending_.erase(pending);
    accepted->second = time;
    return true;
  }
  pending_[path] = time;
  return false;
}

LiveModeManager::LiveModeManager(PlotTab& subplot) : owner_(&subplot) {}

std::string LiveModeManager::mode() {
  const auto value = core::preferences().get("live_mode", "replace");
  if (value.is_string() && (value == "replace" || value == "append"))
    return value.get<std::string>();
  return "replace";
}

void LiveModeManager::enable() {
  if (enabled_.exchange(true)) return;
  subplot_ = std::static_pointer_cast<PlotTab>(owner_->shared_from_this());
  std::stop_token stop;
  {
    std::lock_guard lock(stop_mutex_);
    stop_ = std::stop_source();
    stop = stop_.get_token();
  }
  // The thread keeps the manager alive until it sees its stop request; nothing joins it.
  std::jthread(core::guarded("live_mode_watcher", [self = shared_from_this(), stop] {
    self->watch_loop(stop);
  })).detach();
  update_button();
  log().info("LIVE mode enabled");
}

void LiveModeManager::disable() {
  if (!enabled_.exchange(false)) return;
  {
    std::lock_guard lock(stop_mutex_);
    stop_.request_stop();
  }
  update_button();
  log().info("LIVE mode disabled");
  gui::ui::wake();
}

void LiveModeManager::toggle() {
  if (enabled_)
    disable();
  else
    enable();
}

void LiveModeManager::update_button() {
  auto apply = [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || !self->button) return;
    try {
      self->button->theme = self->enabled_ ? self->on_theme : self->off_theme;
    } catch (const std::exception& error) {
      log().error("Error updating LIVE button: {}", error.what());
    }
  };
  if (gui::ui::is_ui_thread())
    apply();
  else
    gui::ui::post(apply, "live_mode_button");
}

std::set<std::string> LiveModeManager::watched_paths() const {
  std::set<std::string> paths;
  auto subplot = subplot_.lock();
  const auto& hooks = core::app().services<LiveModeHooks>();
  if (!subplot || !hooks.file_path) return paths;
  for (const auto& cell : std::vector(subplot->plot_list())) {
    for (const auto& line : plot_lines(*cell)) {
      if (auto row = file_row_of(series_file(*line)))
        if (auto path = hooks.file_path(*row)) paths.insert(*path);
    }
  }
  return paths;
}

void LiveModeManager::watch_loop(std::stop_token stop) {
  ChangeConfirmer confirmer;
  while (!wait_for_stop(stop, POLL_INTERVAL_S)) {
    try {
      const bool active = gui::ui::call([this] {
                            auto subplot = subplot_.lock();
                            const auto& is_active =
                                core::app().services<LiveModeHooks>().is_active_tab;
                            return subplot && is_active && is_active(*subplot);
                          }).get();
      if (!active) {
        disable();
        return;
      }
      const auto paths =
          gui::ui::call([self = shared_from_this()] { return self->watched_paths(); }).get();
      for (const auto& path : paths) {
        if (stop.stop_requested()) return;
        const auto time = modification_time_ns(core::path_from_utf8(path));
        if (time && confirmer.observe(path, *time)) reload_file(path);
      }
    } catch (const gui::QueueStopped&) {
      return;
    } catch (const std::exception& error) {
      log().error("LIVE watcher error: {}", error.what());
    }
  }
}

void LiveModeManager::reload_file(const std::string& path) {
  log().info("LIVE: file changed, reloading {}", path);
  const auto current_mode = mode();
  const bool replace = current_mode != "append";
  const auto& hooks = core::app().services<LiveModeHooks>();

  auto affected = gui::ui::call([this, &path, &hooks] {
                    std::vector<Affected> found;
                    auto subplot = subplot_.lock();
                    if (!subplot || !hooks.file_path) return found;
                    for (const auto& cell : std::vector(subplot->plot_list())) {
                      for (const auto& line : plot_lines(*cell)) {
                        auto record = draw_data_of(*line);
                        std::string column = series_column(*line);
                        if (!record || column.empty()) continue;
                        auto row = file_row_of(series_file(*line));
                        if (!row || hooks.file_path(*row) != path) continue;
                        found.push_back({cell, std::move(column), series_transforms(*line), line,
                                         series_record_uid(*line)});
                      }
                    }
                    return found;
                  }).get();
  if (affected.empty() || !hooks.load_generation) return;

  std::optional<int> generation;
  auto rename = [&](const std::string& name) {
    if (!generation) {
      auto [it, fresh] = suffix_.try_emplace(path, 2);
      generation = it->second++;
    }
    return suffixed_name(name, *generation);
  };
  const auto new_rows = hooks.load_generation(path, rename);
  if (new_rows.empty()) {
    if (generation) log().error("LIVE: reloaded {} but no new file widget found", path);
    return;
  }

  std::vector<Affected> drops;
  if (replace) {
    drops = affected;
  } else {
    std::set<std::pair<const PlotCell*, std::string>> seen;
    for (const auto& entry : affected)
      if (seen.emplace(entry.cell.lock().get(), entry.column).second) drops.push_back(entry);
  }

  std::vector<std::weak_ptr<PlotCell>> touched;
  const auto touch = [&](const std::weak_ptr<PlotCell>& cell) {
    const bool known = std::any_of(touched.begin(), touched.end(),
                                   [&](const auto& other) { return other.lock() == cell.lock(); });
    if (!known) touched.push_back(cell);
  };
  // Cells and columns the new generation lacks: their lines stay as they are and wait.
  std::set<std::pair<const PlotCell*, std::string>> missing;
  for (const auto& entry : drops) {
    auto dropped = std::make_shared<std::promise<SeriesItems>>();
    auto future = dropped->get_future();
    const bool started =
        gui::ui::call([&, dropped] {
          auto subplot = subplot_.lock();
          auto cell = entry.cell.lock();
          if (!subplot || !cell) return false;
          std::optional<files::ChannelRef> channel;
          for (const auto& row : new_rows)
            if ((channel = hooks.find_channel(*row, entry.column))) break;
          if (!channel) {
            log().warning("LIVE: column '{}' not found in reloaded {}", entry.column, path);
            missing.emplace(cell.get(), entry.column);
            return false;
          }
          simulate_series_drop(*subplot, *channel, *cell, [dropped](const SeriesItems& created) {
            dropped->set_value(created);
          });
          return true;
        }).get();
    if (!started) continue;
    SeriesItems created;
    if (future.wait_for(kDropTimeout) == std::future_status::ready) created = future.get();
    gui::ui::call([&] {
      auto subplot = subplot_.lock();
      if (!subplot || created.empty()) return;
      auto& new_line = *created.front();
      if (replace) {
        try {
          const document::Id fresh = series_record_uid(new_line);
          if (fresh && live_document().holds_series(entry.old_record))
            take_slot_of(fresh, entry.old_record);
        } catch (const std::exception& error) {
          log().error("LIVE: error reordering new line: {}", error.what());
        }
      }
      if (!entry.values.is_identity()) {
        try {
          subplot->transform_manager().apply_transform_values(new_line, entry.values);
        } catch (const std::exception& error) {
          log().error("LIVE: error re-applying transforms: {}", error.what());
        }
      }
    }).get();
    touch(entry.cell);
  }

  // A line whose column is missing keeps its last data and waits; the user hears of it once.
  std::set<document::Id> waiting;
  std::set<std::string> newly_waiting;
  auto& was_waiting = waiting_[path];
  const auto waits = [&](const Affected& entry) {
    return missing.contains({entry.cell.lock().get(), entry.column});
  };
  for (const auto& entry : affected) {
    if (!waits(entry)) continue;
    waiting.insert(entry.old_record);
    if (!was_waiting.contains(entry.old_record)) newly_waiting.insert(entry.column);
    touch(entry.cell);  // its legend shows that it waits
  }
  was_waiting = waiting;

  gui::ui::call([&] {
    auto subplot = subplot_.lock();
    if (!subplot) return;
    for (const auto& entry : affected)
      entry.old_line->legend_note = waits(entry) ? std::string(waiting_note) : std::string();
    if (!newly_waiting.empty()) {
      const std::string message = waiting_message(path, newly_waiting);
      log().warning(message);
      gui::show_warning_notification(message);
    }
    if (replace) {
      for (const auto& entry : affected) {
        if (waits(entry)) continue;
        try {
          // As a delete, with no undo step: the binder takes the item off with its bands, and
          // dropping the claim on the parked item lets it go.
          if (live_document().holds_series(entry.old_record))
            remove_series_record(live_document(), entry.old_record);
        } catch (const std::exception& error) {
          log().error("LIVE: error removing old line: {}", error.what());
        }
      }
    }
    for (const auto& weak_cell : touched) {
      try {
        if (auto cell = weak_cell.lock())
          raster::LineRaster::instance().invalidate(*cell,
                                                    false);  // a frozen plot shows the new lines
      } catch (const std::exception& error) {
        log().error("LIVE: error reassigning line colours: {}", error.what());
      }
    }
    core::workspace_state().mark_dirty();  // new file rows and re-plotted series
    gui::show_info_notification("LIVE: reloaded " + core::path_from_utf8(path).filename().string());
  }).get();
  gui::ui::wake();
}

std::shared_ptr<LiveModeManager> create_live_mode_ui(PlotTab& subplot, gui::Item& toolbar) {
  auto manager = std::make_shared<LiveModeManager>(subplot);
  subplot.live_mode = manager;
  const auto& colour_of_theme = core::app().services<LiveModeHooks>().live_indicator_color;
  const ImVec4 live_colour =
      colour_of_theme ? colour_of_theme() : ImVec4(0.91f, 0.30f, 0.24f, 1.0f);
  auto on = std::make_shared<gui::Theme>();
  on->color(ImGuiCol_Text, live_colour)
      .color(ImGuiCol_Border, live_colour)
      .style(ImGuiStyleVar_FrameBorderSize, 1.0f);
  auto off = std::make_shared<gui::Theme>();
  auto button = toolbar.add<gui::Button>(std::string(gui::pictogram_live) + "##live_mode");
  button->hover_cursor = ImGuiMouseCursor_Hand;
  button->theme = off;
  button->hooks.callback.add([weak = std::weak_ptr(manager)](gui::Item&) {
    if (auto self = weak.lock()) self->toggle();
  });
  auto tip = toolbar.add<gui::Tooltip>();
  auto border = std::make_shared<gui::Theme>();
  border->style(ImGuiStyleVar_PopupBorderSize, 1.0f);
  tip->theme = border;
  tip->add<gui::Text>("Re-plot files when they change");
  manager->button = button;
  manager->on_theme = on;
  manager->off_theme = off;
  return manager;
}

}  // namespace trazzo::plotting::live
