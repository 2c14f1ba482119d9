#include "plotting/live/live_mode.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "core/background_work.hpp"
#include "core/logging.hpp"
#include "core/preferences.hpp"
#include "core/thread_guard.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "files/channel.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "gui/bar.hpp"
#include "gui/icon_glyphs.hpp"
#include "gui/toasts.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "platform/mapped_file.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/commands/series.hpp"
#include "plotting/commands/series_records.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/drops/prepare.hpp"
#include "plotting/drops/series_drop.hpp"
#include "plotting/live/follow_control.hpp"
#include "plotting/live/live_glide.hpp"
#include "plotting/live/reloaded_data.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/raster/line_raster.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_engine.hpp"
#include "plotting/series_reactions.hpp"
#include "plotting/tab_document.hpp"
#include "plotting/transforms/transform_manager.hpp"

namespace trazzo::plotting::live {
namespace {

core::Logger log() { return core::get_logger("LIVE"); }

// The file name of a watched path, as messages name it.
std::string file_name_of(const std::string& path) {
  return core::path_from_utf8(path).filename().string();
}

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

// The series records whose column the last reload of their file lacked, in any tab: an item
// made for one later (its tab first shown, a move, a new type) shows that it waits. UI thread.
std::set<document::Id>& waiting_records() {
  static std::set<document::Id> waiting;
  return waiting;
}

void show_waiting(plot::PlotSeries& line, bool waits) {
  line.legend_note = waits ? std::string(waiting_note) : std::string();
}

// What the user is told when lines start waiting for the columns `columns` of `path`.
std::string waiting_message(const std::string& path, const std::set<std::string>& columns) {
  std::string names;
  for (const auto& column : columns) names += (names.empty() ? "'" : ", '") + column + "'";
  const bool one = columns.size() == 1;
  return "LIVE: the reloaded " + file_name_of(path) + " lacks " + names +
         (one ? " - its line keeps its last data and follows the file again when the "
                "column is back"
              : " - their lines keep their last data and follow the file again when the "
                "columns are back");
}

// The source path of open file `file` as text; none for a file read from no path.
std::optional<std::string> source_path(document::Id file) {
  const auto model = file ? files::file_store().get(file) : nullptr;
  if (!model || !model->file_path || model->file_path->empty()) return std::nullopt;
  return model->file_path->string();
}

// The path LIVE follows for the lines of open file `file`: its source, or for a file of last
// data (last_data.hpp) the source of the file it came from; none for a file of neither.
std::optional<std::string> followed_path(document::Id file) {
  if (auto path = source_path(file)) return path;
  const auto model = file ? files::file_store().get(file) : nullptr;
  if (!model || !model->last_data_of || model->last_data_of->empty()) return std::nullopt;
  return model->last_data_of->string();
}

// Whether open file `file` holds the last data of another, whose lines follow that one again.
bool holds_last_data(document::Id file) { return !source_path(file) && followed_path(file); }

// Waits until the lines of `tabs` draw their data with their factors applied, so that what their
// views show is judged on what they draw. Watcher thread.
void wait_until_drawn(const std::vector<std::weak_ptr<PlotTab>>& tabs) {
  for (const auto& weak : tabs) {
    auto idle = std::make_shared<std::promise<void>>();
    auto drawn = idle->get_future();
    gui::ui::call([&weak, idle] {
      if (auto tab = weak.lock())
        tab->transform_manager().when_idle([idle] { idle->set_value(); });
      else
        idle->set_value();
    }).get();
    // A tab gone meanwhile breaks the promise, which ends the wait as well.
    drawn.wait_for(kDropTimeout);
  }
}

// Said once LIVE finds a watched file missing: its lines keep what they show until it appears.
void tell_missing(const std::string& path) {
  const std::string message = "LIVE: " + file_name_of(path) +
                              " is missing - its lines show the data they hold and follow the "
                              "file once it is there";
  log().warning(message);
  gui::show_warning_notification(message);
}

// Said as LIVE starts in `tab` when some of its lines show the last data of a file that their
// workspace does not name (an earlier release saved it, FileModel::last_data_of): they keep it.
void tell_unfollowed_last_data(const PlotTab& tab) {
  std::set<std::string> names;
  for (const auto& cell : tab.plot_list())
    for (const auto& line : plot_lines(*cell)) {
      const document::Id file = series_file(*line);
      const auto model = file ? files::file_store().get(file) : nullptr;
      if (model && model->last_data_of && model->last_data_of->empty() &&
          live_document().holds_file(file))
        names.insert(live_document().file(file).filename);
    }
  if (names.empty()) return;
  std::string listed;
  for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
  const std::string message = "LIVE: the lines of " + listed +
                              " keep the data they were saved with - the workspace does not name "
                              "the file it came from, so they cannot follow it";
  log().warning(message);
  gui::show_warning_notification(message);
}

// Said when LIVE finds a file newer than the workspace copy its lines show.
void tell_newer(const std::string& path) {
  const std::string message = "LIVE: " + file_name_of(path) +
                              " changed on disk after the workspace was saved - re-plotting it";
  log().info(message);
  gui::show_info_notification(message);
}

// Whether the lines of `path` show a workspace's copy of its data, and the file, last changed
// at `time`, is newer than that workspace's file. Watcher thread.
bool newer_than_saved_copy(const std::string& path, std::int64_t time) {
  const auto workspace =
      gui::ui::call([&path]() -> std::optional<std::filesystem::path> {
        for (const document::File& file : live_document().document().files) {
          const auto model = files::file_store().get(file.uid);
          if (model && model->restored_from_workspace && source_path(file.uid) == path)
            return core::workspace_state().path();
        }
        return std::nullopt;
      }).get();
  const auto saved = workspace ? modification_time_ns(*workspace) : std::nullopt;
  return saved && time > *saved;
}

// The data read again for the open file `file`: its dataset of the same name, or the only one.
files::FileModelPtr dataset_for(document::Id file, const std::vector<ReloadedDataset>& datasets) {
  const std::string& name = live_document().file(file).filename;
  for (const auto& dataset : datasets)
    if (dataset.name == name) return dataset.model;
  return datasets.size() == 1 ? datasets.front().model : nullptr;
}

// Off the UI thread: each source's column read as its file holds it now, with its pyramid; none
// for a column that cannot be read.
std::vector<std::optional<PreparedSeries>> read_again(const std::vector<SeriesSource>& sources) {
  auto prepared = read_all(sources);
  const auto built = build_all_pyramids(prepared);
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    if (!prepared[i]) continue;
    prepared[i]->pyramid = built[i].pyramid;
    prepared[i]->normal_series = built[i].normal_series;
  }
  return prepared;
}

// Whether `drawn` shows `column` as the file's data `now` holds it: the very time axis and
// column. A lazy file's column still on disk is none that any item draws.
bool draws_file_data(const SeriesDrawData& drawn, const files::FileModel& now,
                     const std::string& column) {
  const auto table = drawn.df();
  if (!table || !table->contains(column) || !table->contains(data::index_column_name))
    return true;  // nothing to compare: the line draws what it was given
  const std::string index(data::index_column_name);
  const auto held = [&](const std::string& name) -> data::ColumnPtr {
    if (!now.is_lazy())
      return now.df && now.df->contains(name) ? now.df->column_ptr(name) : nullptr;
    return now.in_memory(name) ? now.column(name) : nullptr;
  };
  return table->column_ptr(index) == held(index) && table->column_ptr(column) == held(column);
}

// A line shown again (its deletion undone, its drop redone) draws its data from when it was
// taken off. Where a reload gave its file new data since, it draws its column as the file holds
// it now, read on a worker; a column the file lacks now leaves the line its last data. UI thread.
void follow_file_when_shown_again(document::Id series) {
  auto& model = live_document();
  if (!model.holds_series(series)) return;
  const document::Series& record = model.series(series);
  const auto line = bound_series(series);
  const auto drawn = line ? draw_data_of(*line) : nullptr;
  const auto now = record.file ? files::file_store().get(record.file) : nullptr;
  if (!drawn || !now || !record.column || now->live_stream) return;
  if (draws_file_data(*drawn, *now, *record.column)) return;
  auto source = series_source({record.file, *record.column});
  if (!source) return;
  core::background_work().start(
      "live_follow_shown_again", [series, now, source = std::move(*source)](std::stop_token) {
        auto prepared = read_again({source});
        if (!prepared.front()) return;
        gui::ui::post(
            [series, now, prepared = std::move(*prepared.front())] {
              const auto line = bound_series(series);
              // A later reload, or another step, saw to the line meanwhile.
              if (!line || !live_document().holds_series(series) ||
                  files::file_store().get(live_document().series(series).file) != now)
                return;
              PlotCell* cell = cell_of(*line);
              if (!cell) return;
              replace_series_data(*line, prepared_draw_data(prepared));
              recolour_series(*cell);
              raster::LineRaster::instance().invalidate(*cell, false);
              gui::ui::wake();
            },
            "live_follow_shown_again");
      });
}

}  // namespace

// A series of the reloaded file, in this tab or (replace mode) another, as the reload found it;
// no cell for a record that no item draws.
struct LiveModeManager::Affected {
  std::weak_ptr<PlotCell> cell;
  std::string column;
  TransformValues values;
  document::Id record = 0;
  document::Id file = 0;
};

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

namespace {
// The accepted time of a path whose lines show data the file does not hold: no time read equals it.
constexpr std::int64_t other_data = std::numeric_limits<std::int64_t>::min();

using PageRecord = std::shared_ptr<const platform::MappedFile::Record>;

// The pages of the file at `path` as `read`, a read of it, found them, each page that read did
// not take recorded as it is now; all of them as they are now where there is no such read or
// the file has changed since. None when it cannot be mapped.
PageRecord pages_read(const std::string& path, const PageRecord& read) {
  try {
    if (read) {
      const platform::MappedFile file(read);
      if (file.intact()) {
        file.record_every_page();
        return read;
      }
    }
    const platform::MappedFile file(core::path_from_utf8(path));
    file.record_every_page();
    return file.record();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Whether the file `before` recorded holds more bytes now, each page recorded as it was.
bool only_grew(const PageRecord& before) {
  if (!before) return false;
  try {
    const platform::MappedFile file(before);
    return file.grew() && !file.why_pages_differ(0, before->found.size);
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

bool ChangeConfirmer::observe_missing(const std::string& path) {
  return accepted_.emplace(path, other_data).second;
}

void ChangeConfirmer::shows_other_data(const std::string& path, std::int64_t time) {
  accepted_[path] = other_data;
  pending_[path] = time;
}

bool ChangeConfirmer::changed(const std::string& path, std::int64_t time) const {
  const auto accepted = accepted_.find(path);
  return accepted != accepted_.end() && accepted->second != time;
}

void ChangeConfirmer::accept(const std::string& path, std::int64_t time) {
  accepted_[path] = time;
  pending_.erase(path);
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
  tell_unfollowed_last_data(*owner_);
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
  if (!subplot) return paths;
  for (const auto& cell : std::vector(subplot->plot_list()))
    for (const auto& line : plot_lines(*cell))
      if (auto path = followed_path(series_file(*line))) paths.insert(*path);
  return paths;
}

void LiveModeManager::watch_loop(std::stop_token stop) {
  ChangeConfirmer confirmer;
  std::map<std::string, PageRecord> last_read;  // per path: the file as its lines show it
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
        if (!time) {
          if (confirmer.observe_missing(path)) tell_missing(path);
          continue;
        }
        if (confirmer.unseen(path) && newer_than_saved_copy(path, *time)) {
          // Reloaded at once: the time stands still since the save.
          confirmer.shows_other_data(path, *time);
          tell_newer(path);
        }
        if (confirmer.unseen(path)) last_read[path] = pages_read(path, nullptr);
        const bool grew = confirmer.changed(path, *time) && only_grew(last_read[path]);
        if (grew) confirmer.accept(path, *time);
        if (grew || confirmer.observe(path, *time)) {
          // The reload's own read tells what its lines show: the file is read once.
          const platform::LastRecord reload_read(core::path_from_utf8(path));
          reload_file(path);
          last_read[path] = pages_read(path, reload_read.get());
        }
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
  const bool replace = mode() != "append";
  const auto& hooks = core::app().services<LiveModeHooks>();

  std::vector<std::weak_ptr<PlotTab>> built;
  auto affected = gui::ui::call([this, &path, replace, &built] {
                    std::vector<Affected> found;
                    auto subplot = subplot_.lock();
                    if (!subplot) return found;
                    std::set<document::Id> files, listed;
                    for (const auto& cell : std::vector(subplot->plot_list())) {
                      for (const auto& line : plot_lines(*cell)) {
                        std::string column = series_column(*line);
                        if (!draw_data_of(*line) || column.empty()) continue;
                        const document::Id file = series_file(*line);
                        if (followed_path(file) != path) continue;
                        found.push_back({cell, std::move(column), series_transforms(*line),
                                         series_record_uid(*line), file});
                        files.insert(file);
                        listed.insert(found.back().record);
                      }
                    }
                    if (!replace) return found;
                    // Lines of last data follow the file they came from: its series elsewhere
                    // take the new data too.
                    if (std::ranges::any_of(files, holds_last_data))
                      for (const document::File& file : live_document().document().files)
                        if (source_path(file.uid) == path) files.insert(file.uid);
                    built = build_tabs_not_shown(files);
                    add_series_elsewhere(files, listed, found);
                    return found;
                  }).get();
  wait_until_drawn(built);
  if (affected.empty() || !hooks.load_datasets) return;
  auto datasets = hooks.load_datasets(path);
  if (datasets.empty()) return;  // the loader has told the user why

  Reloaded reloaded = replace ? refresh_in_place(path, affected, datasets)
                              : append_generation(path, affected, datasets);
  finish_reload(path, affected, reloaded);
}

std::vector<std::weak_ptr<PlotTab>> LiveModeManager::build_tabs_not_shown(
    const std::set<document::Id>& files) {
  // A tab not shown since it was restored is made now, as saved: its lines then follow the new
  // data as those of a shown tab do, and its view with them where it showed the old data's fit.
  std::vector<document::Id> tabs;
  for (const document::Book& book : live_document().document().plot_books) {
    if (!book.plots) continue;
    for (const document::Tab& tab : *book.plots) {
      const PlotTab* item = tab.grid ? bound_tab(tab.uid) : nullptr;
      if (!item || (item->cells_built() && !item->restoring())) continue;
      const auto holds_file = [&](const document::Cell& cell) {
        return std::ranges::any_of(cell.series, [&](const document::Series& series) {
          return files.contains(series.file);
        });
      };
      if (std::ranges::any_of(tab.grid->plots, holds_file)) tabs.push_back(tab.uid);
    }
  }
  std::vector<std::weak_ptr<PlotTab>> built;
  for (const document::Id tab : tabs) {
    complete_tab_record(tab);
    if (PlotTab* item = bound_tab(tab))
      built.push_back(std::static_pointer_cast<PlotTab>(item->shared_from_this()));
  }
  return built;
}

void LiveModeManager::add_series_elsewhere(const std::set<document::Id>& files,
                                           const std::set<document::Id>& listed,
                                           std::vector<Affected>& found) {
  // The file's data is the document's, so its series in other tabs draw the new data too, also
  // those of tabs not shown since they were restored: their records hold what their items will
  // draw.
  for (const document::Book& book : live_document().document().plot_books) {
    if (!book.plots) continue;
    for (const document::Tab& tab : *book.plots) {
      if (!tab.grid) continue;
      for (const document::Cell& cell : tab.grid->plots)
        for (const document::Series& series : cell.series) {
          if (!files.contains(series.file) || listed.contains(series.uid) || !series.column ||
              series.column->empty())
            continue;
          const auto line = bound_series(series.uid);
          PlotCell* shown_in = line ? cell_of(*line) : nullptr;
          if (line ? !shown_in || !draw_data_of(*line) : !series.cached) continue;
          std::weak_ptr<PlotCell> weak_cell;
          if (shown_in)
            weak_cell = std::dynamic_pointer_cast<PlotCell>(shown_in->shared_from_this());
          found.push_back({std::move(weak_cell), *series.column,
                           series.transforms.value_or(TransformValues{}), series.uid, series.file});
        }
    }
  }
}

LiveModeManager::Reloaded LiveModeManager::refresh_in_place(
    const std::string& path, const std::vector<Affected>& affected,
    const std::vector<ReloadedDataset>& datasets) {
  // The reloaded file is the file the lines show: its record takes the new data, with the
  // columns the user made on it, and each line its column's, keeping its record and so all the
  // user made of it and every step naming it.
  struct Replacement {
    document::Id file;
    std::string name;
    files::FileModelPtr before;  // the file's data as the reload found it
    files::FileModelPtr read;
    files::FileModelPtr after;
  };
  // The files the lines of files of last data follow again: those of the reloaded path, else
  // the reload opened as a file, as a first load does.
  std::vector<document::Id> followed;
  std::set<document::Id> replaced, failed;
  std::vector<Replacement> pending =
      gui::ui::call([&] {
        std::vector<Replacement> found;
        std::set<document::Id> seen;
        const auto take = [&](document::Id file) {
          if (seen.insert(file).second)
            if (auto read = dataset_for(file, datasets))
              found.push_back({file, live_document().file(file).filename,
                               files::file_store().get(file), std::move(read), nullptr});
        };
        bool follows_again = false;
        for (const auto& entry : affected) {
          if (!live_document().holds_file(entry.file)) continue;
          if (holds_last_data(entry.file))
            follows_again = true;  // its data stays the data its other lines show
          else
            take(entry.file);
        }
        if (!follows_again) return found;
        for (const document::File& file : live_document().document().files)
          if (source_path(file.uid) == path) followed.push_back(file.uid);
        if (!followed.empty()) {
          std::ranges::for_each(followed, take);
          return found;
        }
        for (const auto& dataset : datasets) {
          followed.push_back(files::open_file(dataset.name, dataset.model));
          replaced.insert(followed.back());
        }
        return found;
      }).get();
  // The user's columns join the data off the UI thread; a file whose data changed meanwhile (an
  // add-on's column, an equation) is joined again, from its data then.
  for (int attempt = 0; !pending.empty(); ++attempt) {
    for (auto& file : pending) {
      try {
        file.after = file.before ? with_user_columns(*file.before, file.read) : file.read;
      } catch (const std::exception& error) {
        log().error("LIVE: the reloaded data of '{}' cannot keep the user's columns: {}", file.name,
                    error.what());
        file.after = nullptr;
      }
    }
    pending = gui::ui::call([&] {
                std::vector<Replacement> changed;
                for (auto& file : pending) {
                  if (!live_document().holds_file(file.file)) continue;
                  if (!file.after) {
                    failed.insert(file.file);
                    continue;
                  }
                  auto now = files::file_store().get(file.file);
                  if (now != file.before && attempt < 3) {
                    changed.push_back({file.file, file.name, std::move(now), file.read, nullptr});
                    continue;
                  }
                  files::replace_file_data(file.file, file.after);
                  replaced.insert(file.file);
                }
                return changed;
              }).get();
  }

  // Each column is read once, for all its lines and records that no item draws yet.
  Reloaded reloaded;
  std::vector<SeriesSource> sources;
  std::vector<std::pair<const Affected*, std::size_t>> follows;  // an entry and its read
  gui::ui::call([&] {
    std::map<std::pair<document::Id, std::string>, std::optional<std::size_t>> read_of;
    for (const auto& entry : affected) {
      if (!live_document().holds_file(entry.file) || failed.contains(entry.file)) continue;
      document::Id file = entry.file;
      if (holds_last_data(file)) {
        // A line of last data follows the file it came from again once that has its column:
        // its record reads the column there.
        const auto back = std::ranges::find_if(followed, [&](document::Id to) {
          if (!replaced.contains(to) || !live_document().holds_file(to)) return false;
          const auto& columns = live_document().file(to).columns;
          return std::ranges::find(columns, entry.column) != columns.end();
        });
        if (back != followed.end()) {
          file = *back;
          live_document().set_series_file(entry.record, file);
        }
      }
      auto [read, first] = read_of.try_emplace({file, entry.column});
      if (first && replaced.contains(file))
        if (auto source = series_source({file, entry.column})) {
          read->second = sources.size();
          sources.push_back(std::move(*source));
        }
      if (read->second)
        follows.emplace_back(&entry, *read->second);
      else
        reloaded.waiting.insert(entry.record);
    }
  }).get();

  auto prepared = read_again(sources);

  gui::ui::call([&] {
    // Each tab's view follows the new data where it showed the old as a fit shows it (after a
    // drop, a double click): X led by the first such cell of the tab, across its linked X axes,
    // and Y on each cell's axes that showed the fit. A view the user zoomed or panned stays.
    struct TabFits {
      std::weak_ptr<PlotTab> tab;
      std::weak_ptr<PlotCell> x_source;
      std::vector<std::pair<std::weak_ptr<PlotCell>, YAxes>> y_fits;
    };
    std::vector<TabFits> fits;
    // Judged on each cell before its lines take the new data.
    const auto judge = [&fits](const std::shared_ptr<PlotCell>& cell) {
      PlotTab& tab = cell->plot_tab();
      auto of_tab = std::ranges::find_if(
          fits, [&](const TabFits& each) { return each.tab.lock().get() == &tab; });
      if (of_tab == fits.end())
        of_tab = fits.insert(fits.end(),
                             {std::static_pointer_cast<PlotTab>(tab.shared_from_this()), {}, {}});
      if (std::ranges::any_of(of_tab->y_fits,
                              [&](const auto& fit) { return fit.first.lock() == cell; }))
        return;
      of_tab->y_fits.emplace_back(cell, y_axes_showing_fit(*cell));
      if (!of_tab->x_source.lock() && shows_fit(*cell, plot::AxisSlot::X1)) of_tab->x_source = cell;
    };
    // A record that no item draws yet shares its column's new data with the others.
    std::vector<SeriesDrawDataPtr> held(prepared.size());
    for (const auto& [entry, read] : follows) {
      if (!prepared[read]) continue;
      try {
        if (const auto line = bound_series(entry->record)) {
          PlotCell* cell = cell_of(*line);
          if (!cell) continue;
          auto shared = std::dynamic_pointer_cast<PlotCell>(cell->shared_from_this());
          judge(shared);
          replace_series_data(*line, prepared_draw_data(*prepared[read]));
          reloaded.touched.push_back(std::move(shared));
        } else if (live_document().holds_series(entry->record)) {
          if (!held[read]) held[read] = prepared_draw_data(*prepared[read]);
          live_document().hold_series_data(entry->record, held[read]);
        }
      } catch (const std::exception& error) {
        log().error("LIVE: error replacing a line's data: {}", error.what());
      }
    }
    // The new items take the colours of their places, which bands take no part in.
    for (const auto& weak_cell : reloaded.touched)
      if (auto cell = weak_cell.lock()) recolour_series(*cell);
    // As after a drop, the axes are fitted to the new data once its factors are applied.
    for (auto& tab_fits : fits)
      if (auto tab = tab_fits.tab.lock())
        tab->transform_manager().when_idle(
            [x_source = tab_fits.x_source, y_fits = std::move(tab_fits.y_fits)] {
              if (auto cell = x_source.lock()) fit_x_across_tab(*cell);
              for (const auto& [weak_cell, axes] : y_fits)
                if (auto cell = weak_cell.lock()) delayed_y_fit(*cell, axes);
            });
  }).get();
  return reloaded;
}

LiveModeManager::Reloaded LiveModeManager::append_generation(
    const std::string& path, const std::vector<Affected>& affected,
    const std::vector<ReloadedDataset>& datasets) {
  // The reloaded file opens as its next generation beside the old one, whose lines stay; each
  // cell gets one new line per column, with the factors of its first line of that column.
  auto [next, fresh] = suffix_.try_emplace(path, 2);
  const int generation = next->second++;
  const auto generation_files =
      gui::ui::call([&] {
        std::vector<document::Id> opened;
        for (const auto& dataset : datasets)
          opened.insert(opened.begin(),
                        files::open_file(suffixed_name(dataset.name, generation), dataset.model));
        return opened;
      }).get();

  std::vector<Affected> drops;
  std::set<std::pair<const PlotCell*, std::string>> seen;
  for (const auto& entry : affected)
    if (seen.emplace(entry.cell.lock().get(), entry.column).second) drops.push_back(entry);

  Reloaded reloaded;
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
          for (const document::Id file : generation_files)
            if (const auto& columns = live_document().file(file).columns;
                std::ranges::find(columns, entry.column) != columns.end()) {
              channel = files::ChannelRef{file, entry.column};
              break;
            }
          if (!channel) {
            log().warning("LIVE: column '{}' not found in reloaded {}", entry.column, path);
            missing.emplace(cell.get(), entry.column);
            return false;
          }
          // A view the user zoomed keeps both axes, as in replace mode.
          simulate_series_drop(
              *subplot, *channel, *cell,
              [dropped](const SeriesItems& created) { dropped->set_value(created); }, true);
          return true;
        }).get();
    if (!started) continue;
    SeriesItems created;
    if (future.wait_for(kDropTimeout) == std::future_status::ready) created = future.get();
    gui::ui::call([&] {
      auto subplot = subplot_.lock();
      if (!subplot || created.empty() || entry.values.is_identity()) return;
      try {
        subplot->transform_manager().apply_transform_values(*created.front(), entry.values);
      } catch (const std::exception& error) {
        log().error("LIVE: error re-applying transforms: {}", error.what());
      }
    }).get();
    reloaded.touched.push_back(entry.cell);
  }
  for (const auto& entry : affected)
    if (missing.contains({entry.cell.lock().get(), entry.column}))
      reloaded.waiting.insert(entry.record);
  return reloaded;
}

void LiveModeManager::finish_reload(const std::string& path, const std::vector<Affected>& affected,
                                    Reloaded& reloaded) {
  for (const auto& entry : affected)
    if (reloaded.waiting.contains(entry.record))
      reloaded.touched.push_back(entry.cell);  // its legend shows that it waits

  gui::ui::call([&] {
    auto subplot = subplot_.lock();
    if (!subplot) return;
    // A line whose column is missing keeps its last data and waits; the user hears of it once.
    std::set<std::string> newly_waiting;
    auto& waiting = waiting_records();
    for (const auto& entry : affected) {
      const bool waits = reloaded.waiting.contains(entry.record);
      if (waits && waiting.insert(entry.record).second) newly_waiting.insert(entry.column);
      if (!waits) waiting.erase(entry.record);
      if (const auto line = bound_series(entry.record)) show_waiting(*line, waits);
    }
    if (!newly_waiting.empty()) {
      const std::string message = waiting_message(path, newly_waiting);
      log().warning(message);
      gui::show_warning_notification(message);
    }
    std::set<PlotCell*> shown;
    for (const auto& weak_cell : reloaded.touched) {
      auto cell = weak_cell.lock();
      if (!cell || !shown.insert(cell.get()).second) continue;
      // A frozen plot shows the new lines.
      raster::LineRaster::instance().invalidate(*cell, false);
    }
    core::workspace_state().mark_dirty();  // the file's new data
    gui::show_info_notification("LIVE: reloaded " + file_name_of(path));
  }).get();
  gui::ui::wake();
}

std::shared_ptr<LiveModeManager> create_live_mode_ui(PlotTab& subplot, gui::Item& toolbar) {
  auto manager = std::make_shared<LiveModeManager>(subplot);
  subplot.live_mode = manager;
  const auto& colour_of_theme = core::app().services<LiveModeHooks>().live_indicator_color;
  const ImVec4 live_colour =
      colour_of_theme ? colour_of_theme() : ImVec4(0.91f, 0.30f, 0.24f, 1.0f);
  // Each state's theme holds the bar button's style, as the button's own would.
  auto on = gui::bar::button_style();
  on->color(ImGuiCol_Text, live_colour)
      .color(ImGuiCol_Border, live_colour)
      .style(ImGuiStyleVar_FrameBorderSize, 1.0f);
  auto off = gui::bar::button_style();
  auto button =
      gui::bar::add_button(toolbar, std::string(gui::pictogram_live) + "##live_mode", off);
  button->hooks.callback.add([weak = std::weak_ptr(manager)](gui::Item&) {
    if (auto self = weak.lock()) self->toggle();
  });
  gui::bar::add_tooltip(toolbar, "Re-plot files when they change");
  manager->button = button;
  manager->on_theme = on;
  manager->off_theme = off;
  return manager;
}

namespace {

// A line made while its record waits for its column is marked as waiting from the start.
void mark_if_waiting(PlotCell&, plot::PlotSeries& item, document::Series& record) {
  if (waiting_records().contains(record.uid)) show_waiting(item, true);
}

}  // namespace

void install_tab_controls() {
  add_item_decoration(mark_if_waiting);
  // Seen to after the binder has shown the record's item.
  static core::Subscription shown_again;
  shown_again = live_document().subscribe([](const document::Change& change) {
    if (const auto* added = std::get_if<document::SeriesAdded>(&change))
      gui::ui::post([series = added->series] { follow_file_when_shown_again(series); },
                    "live_follow_shown_again");
  });
  auto& parts = core::app().services<PlotTabParts>();
  parts.live_controls = [](PlotTab& subplot, gui::Item& toolbar) {
    create_live_mode_ui(subplot, toolbar);
    create_follow_dropdown(subplot, toolbar);
  };
  parts.follows_live = glide::active;
}

}  // namespace trazzo::plotting::live
