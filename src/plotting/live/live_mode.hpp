#pragma once
// LIVE mode of a plot tab: while on, a watcher thread polls the modification time of every
// file that has a series in the tab and, once a new time has stood still for one poll, loads
// the file again and re-plots its series in this tab; a file that only grew since it was last
// read (each page read before holds the bytes it held: a logger appending rows) is loaded again
// at the poll that sees it, its last line, still being written, left for the next. In replace mode
// (the "live_mode" preference) the file's record takes the new data, with the columns the user made
// on the file (reloaded_data.hpp), so the sidebar keeps one row, and each line keeps its record and
// draws its column's new data, in every tab of the document (a tab not shown since it was restored
// is made first, as saved, so that its view follows the data as a shown tab's does); in append mode
// the file opens again as its next generation and the old lines stay. A line whose column the
// reload lacks keeps its last data, marked as waiting for its column (a save writes that data as
// a file of its own that remembers where it came from: last_data.hpp), and follows the file again
// once a later reload has the column, also in the workspace so saved and opened again. A line
// brought back after a reload (an undone deletion, a redone drop) draws its column as the file
// holds it now. A watched file missing when LIVE is turned on is said and followed once it is
// there; one newer than the workspace copy its lines show is reloaded at the first poll. LIVE mode
// turns itself off when its tab is no longer the active plot tab.
//
// Threads: the watcher never touches an item; it reads and changes the tab through ui::call.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "core/system_time.hpp"
#include "document/id.hpp"
#include "files/file_model.hpp"
#include "gui/item.hpp"
#include "gui/theme.hpp"

namespace trazzo::plotting {
class PlotCell;
class PlotTab;
}  // namespace trazzo::plotting

namespace trazzo::plotting::live {

inline constexpr double POLL_INTERVAL_S = 1.0;
// Shown after the legend text of a line whose column the file's last reload lacked.
inline constexpr std::string_view waiting_note = " (waiting for its column)";

// The name of generation `n` of a dataset: "data.csv", 2 gives "data (2).csv".
std::string suffixed_name(std::string_view filename, int n);

// Nanoseconds of the file's last modification; none when the file cannot be read.
using core::modification_time_ns;

// Per path: the accepted modification time and a new one waiting to be read again. A change
// is confirmed when the same new time is read on two polls in a row; a file that only grew since
// it was last read (a logger appending to it, which may never stand still for two polls) is
// accepted at once (accept). The first time read is
// accepted as the file the lines show, unless they show other data: a file missing when LIVE
// was turned on, or one that changed on disk after the copy the lines show was saved.
class ChangeConfirmer {
 public:
  // Records `time` read for `path` on this poll; true when the path's change is confirmed.
  bool observe(const std::string& path, std::int64_t time);
  // Records that `path` could not be read on this poll. True when no time of it was read yet
  // and this is its first miss: once it is there, its first time read is a change.
  bool observe_missing(const std::string& path);
  // Whether `time` read for `path` is not its accepted time: a change, confirmed or not.
  bool changed(const std::string& path, std::int64_t time) const;
  // Takes `time` as the accepted time of `path` at once, dropping a change waiting to be read.
  void accept(const std::string& path, std::int64_t time);
  // Whether no time of `path` was read since LIVE was turned on.
  bool unseen(const std::string& path) const { return !accepted_.contains(path); }
  // The lines show other data than the file holds as it is now: its time read now is a change.
  void shows_other_data(const std::string& path, std::int64_t time);

 private:
  std::map<std::string, std::int64_t> accepted_;
  std::map<std::string, std::int64_t> pending_;
};

// One dataset of a file read again: the name its loader gives it and its data.
struct ReloadedDataset {
  std::string name;
  files::FileModelPtr model;
};

// What LIVE mode needs from the loaders and the window; the program installs them. A tab's files
// are its series' records' files, their paths their data's source paths.
struct LiveModeHooks {
  // Watcher thread: loads `path` unattended; none when it yields no dataset (the loader has
  // told the user why).
  std::function<std::vector<ReloadedDataset>(const std::string& path)> load_datasets;
  // UI thread: whether `subplot` is the active plot tab.
  std::function<bool(const PlotTab& subplot)> is_active_tab;
  // The active theme's LIVE indicator colour, read when a tab's button is built.
  std::function<ImVec4()> live_indicator_color;
};
// Every hook above, for the wiring test; a hook added to LiveModeHooks goes here too.
constexpr auto hooks_of(std::type_identity<LiveModeHooks>) {
  return std::tuple{core::hook("load_datasets", &LiveModeHooks::load_datasets),
                    core::hook("is_active_tab", &LiveModeHooks::is_active_tab),
                    core::hook("live_indicator_color", &LiveModeHooks::live_indicator_color)};
}

class LiveModeManager : public std::enable_shared_from_this<LiveModeManager> {
 public:
  // `subplot` owns the manager (it may still be under construction).
  explicit LiveModeManager(PlotTab& subplot);

  // "replace" or "append", read from the preferences on every use.
  static std::string mode();

  bool enabled() const { return enabled_; }
  void enable();
  void disable();  // any thread
  void toggle();

  // UI thread: the source paths of the files that have a series in the tab.
  std::set<std::string> watched_paths() const;
  // Watcher thread: re-plots the tab's series of `path` from a fresh load. In replace mode the
  // file's record takes the new data and each line keeps its record (its name, type, axis,
  // factors, bands, and the tab's history naming it) and draws its column's new data; in
  // append mode the file opens again as its next generation and its columns are plotted anew.
  void reload_file(const std::string& path);

  // The toolbar button and its looks (set by create_live_mode_ui).
  std::shared_ptr<gui::Item> button;
  std::shared_ptr<gui::Theme> on_theme;
  std::shared_ptr<gui::Theme> off_theme;

 private:
  struct Affected;
  // What one reload did: the cells it touched, and the lines that wait for their column.
  struct Reloaded {
    std::vector<std::weak_ptr<PlotCell>> touched;
    std::set<document::Id> waiting;
  };
  // Makes the cells of the tabs not shown since they were restored that hold series of `files`,
  // and gives those tabs.
  static std::vector<std::weak_ptr<PlotTab>> build_tabs_not_shown(
      const std::set<document::Id>& files);
  // Into `found`: the series of `files` not `listed` (the tab's own), in every tab of the
  // document, shown or not.
  static void add_series_elsewhere(const std::set<document::Id>& files,
                                   const std::set<document::Id>& listed,
                                   std::vector<Affected>& found);
  void watch_loop(std::stop_token stop);
  void update_button();
  Reloaded refresh_in_place(const std::string& path, const std::vector<Affected>& affected,
                            const std::vector<ReloadedDataset>& datasets);
  Reloaded append_generation(const std::string& path, const std::vector<Affected>& affected,
                             const std::vector<ReloadedDataset>& datasets);
  void finish_reload(const std::string& path, const std::vector<Affected>& affected,
                     Reloaded& reloaded);

  PlotTab* owner_;                  // UI thread only, while the tab holds the manager
  std::weak_ptr<PlotTab> subplot_;  // set by enable; read on the UI thread only
  std::atomic<bool> enabled_{false};
  std::mutex stop_mutex_;  // enable and disable may run on different threads
  std::stop_source stop_;
  std::map<std::string, int> suffix_;  // watcher thread only
};

// Builds the LIVE button at the end of `toolbar`, with its manager stored on the tab.
std::shared_ptr<LiveModeManager> create_live_mode_ui(PlotTab& subplot, gui::Item& toolbar);

// Gives the toolbar of every plot tab built with experimental features on its LIVE button and
// follow window, and tells the tabs whether their view glides with live data (PlotTabParts);
// the program calls it at start.
void install_tab_controls();

}  // namespace trazzo::plotting::live
