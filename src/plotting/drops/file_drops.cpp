#include "plotting/drops/file_drops.hpp"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {
namespace {

void notify(NoticeKind kind, const std::string& title, const std::string& text) {
  if (const auto& show = core::app().services<DropServices>().notify) show(kind, title, text);
}

const std::string& file_name(document::Id file) {
  return document::live_document().file(file).filename;
}

// A plotted series' rename-proof name: its column, else its label after the file's part.
std::string series_key(const plot::PlotSeries& line) {
  if (std::string column = series_column(line); !column.empty()) return column;
  const std::string& label = line.label();
  const auto dash = label.find(" - ");
  return dash == std::string::npos ? label : label.substr(dash + 3);
}

// The outcome of a sidebar file drop: for one file, whether its template placed anything
// (nothing is said without a template); for several, how many files matched.
void notify_sidebar_files_drop(const std::vector<document::Id>& files,
                               const std::vector<DropPair>& drops, std::size_t unmatched,
                               const std::optional<std::string>& template_name) {
  if (files.size() == 1) {
    if (!template_name || !document::live_document().holds_file(files.front())) return;
    const std::string label = file_name(files.front());
    if (drops.empty())
      notify(NoticeKind::warning, "No Matches",
             "No series in '" + label + "' matched template '" + *template_name + "'");
    else
      notify(NoticeKind::success, "Template Applied",
             "Distributed '" + label + "' using template '" + *template_name + "'");
    return;
  }
  std::set<document::Id> matched;
  for (const auto& drop : drops) matched.insert(drop.source.file_uid);
  if (matched.empty()) {
    notify(NoticeKind::warning, "No Matches",
           "No series in " + std::to_string(files.size()) + " files matched " +
               (template_name ? "template '" + *template_name + "'"
                              : std::string("the plotted series")));
    return;
  }
  std::string text =
      std::to_string(matched.size()) + (matched.size() == 1 ? " file matched" : " files matched");
  if (unmatched != 0) text += " - " + std::to_string(unmatched) + " series unmatched";
  notify(NoticeKind::success, template_name ? "Template Applied" : "Files Plotted", text);
}

// Runs `done` once when the object goes, unless handed on.
class RunsOnce {
 public:
  explicit RunsOnce(std::function<void()> done) : done_(std::move(done)) {}
  ~RunsOnce() {
    if (done_) done_();
  }
  std::function<void()> hand_on() { return std::exchange(done_, {}); }

 private:
  std::function<void()> done_;
};

std::vector<std::filesystem::path> dropped_paths(const gui::DropData& drop) {
  if (const auto* files = std::any_cast<gui::FileList>(&drop.payload)) return *files;
  std::vector<std::filesystem::path> paths;
  if (const auto* text = std::any_cast<std::string>(&drop.payload)) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) paths.push_back(core::path_from_utf8(line));
  }
  return paths;
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec_a, ec_b;
  const auto ca = std::filesystem::weakly_canonical(a, ec_a);
  const auto cb = std::filesystem::weakly_canonical(b, ec_b);
  return ec_a || ec_b ? a.lexically_normal() == b.lexically_normal() : ca == cb;
}

// A file that came in since the drop belongs to it when it was loaded from a dropped path: a
// file opened meanwhile some other way, or one without a source file (a live stream), does not.
bool from_dropped_paths(document::Id file, const std::vector<std::filesystem::path>& paths) {
  const auto model = files::file_store().get(file);
  const auto& path = model ? model->file_path : std::nullopt;
  return path && std::any_of(paths.begin(), paths.end(),
                             [&](const auto& p) { return same_file(p, *path); });
}

// The open files, in the document's order.
std::vector<document::Id> open_files() {
  std::vector<document::Id> uids;
  for (const document::File& file : document::live_document().document().files)
    uids.push_back(file.uid);
  return uids;
}

// Where dropped files go: by the tab's template, else to the cells showing their columns.
ColumnMatch match_files(PlotTab& subplot, const std::vector<document::Id>& files) {
  if (const auto& by_template = core::app().services<FileDropServices>().by_template)
    if (auto match = by_template(subplot, files)) return std::move(*match);
  core::debug_logger().debug("Using column matching for {} files", files.size());
  return collect_column_match_drops(subplot, files);
}

void distribute_new_files(const std::weak_ptr<PlotTab>& weak, const std::set<document::Id>& before,
                          const std::vector<std::filesystem::path>& paths) {
  auto tab = weak.lock();
  if (!tab) return;
  core::debug_logger().debug("File loading completed, proceeding with template application");
  std::vector<document::Id> added;
  for (const document::Id file : open_files())
    if (!before.contains(file) && from_dropped_paths(file, paths)) added.push_back(file);
  std::size_t columns = 0;
  for (const document::Id file : added) columns += file_columns(file).size();
  if (columns == 0) {
    core::debug_logger().debug("No columns found for column matching");
    return;
  }
  auto match = match_files(*tab, added);
  core::debug_logger().info("Found {} series to load", match.drops.size());
  if (!match.drops.empty())
    run_batch_drops(*tab, std::move(match.drops), files_source_label(added));
}

}  // namespace

std::vector<std::string> file_columns(document::Id file) {
  std::vector<std::string> columns;
  for (const auto& source : series_sources(file_channels(file)))
    columns.push_back(source.column_name);
  return columns;
}

ColumnMatch collect_column_match_drops(const PlotTab& subplot,
                                       const std::vector<document::Id>& files) {
  std::vector<std::vector<SeriesSource>> file_series;
  for (const document::Id file : files) file_series.push_back(series_sources(file_channels(file)));
  ColumnMatch match;
  for (const auto& cell : subplot.plot_list()) {
    std::vector<std::string> keys;
    for (const auto& line : plot_lines(*cell)) {
      auto key = series_key(*line);
      if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(std::move(key));
    }
    for (const auto& key : keys) {
      for (const auto& series : file_series) {
        bool found = false;
        for (const auto& source : series) {
          if (source.column_name != key) continue;
          match.drops.push_back({source, cell});
          found = true;
        }
        if (!found) ++match.unmatched;
      }
    }
  }
  return match;
}

std::string files_source_label(const std::vector<document::Id>& files) {
  if (files.size() == 1) return file_name(files.front());
  return std::to_string(files.size()) + " Files";
}

void handle_sidebar_files_drop(PlotTab& subplot, const std::vector<document::Id>& dropped,
                               std::function<void()> on_done) {
  RunsOnce done(std::move(on_done));
  try {
    std::vector<document::Id> files;
    for (const document::Id file : dropped) {
      if (!document::live_document().holds_file(file)) continue;
      if (file_columns(file).empty()) {
        notify(NoticeKind::error, "File Error",
               "No data columns found in '" + file_name(file) + "'");
        continue;
      }
      files.push_back(file);
    }
    if (files.empty()) return;
    auto match = match_files(subplot, files);
    if (match.template_missing) return;
    if (match.drops.empty() && !match.template_name && !is_other_series_in_plot(subplot)) {
      notify(NoticeKind::warning, "Nothing Plotted", nothing_to_match_text);
      return;
    }
    const std::size_t unmatched = match.unmatched;
    std::vector<DropPair> drops = match.drops;
    run_batch_drops(subplot, std::move(match.drops), files_source_label(files),
                    [files, drops = std::move(drops), unmatched, name = match.template_name,
                     finished = done.hand_on()](const SeriesItems&) {
                      RunsOnce once(finished);
                      try {
                        notify_sidebar_files_drop(files, drops, unmatched, name);
                      } catch (const std::exception& e) {
                        notify(NoticeKind::error, "Drop Error",
                               std::string("Failed to process file drop: ") + e.what());
                      }
                    });
  } catch (const std::exception& e) {
    notify(NoticeKind::error, "Drop Error",
           std::string("Failed to process file drop: ") + e.what());
    core::debug_logger().error("Error in sidebar file drop: {}", e.what());
  }
}

void on_file_drop_to_subplots(PlotTab& subplot, const gui::DropData& drop) {
  auto& log = core::debug_logger();
  const auto& services = core::app().services<DropServices>();
  if (drop.type == gui::payload_item_file_sidebar) {
    if (!services.dragged_files) return;
    const auto files = services.dragged_files(drop.payload);
    if (files.empty()) return;
    log.debug("Sidebar file drop - {}", file_name(files.front()));
    handle_sidebar_files_drop(subplot, files);
    if (services.clear_selection) services.clear_selection(false);
    return;
  }
  if (drop.type == gui::payload_file || drop.type == gui::payload_text) {
    const auto paths = dropped_paths(drop);
    log.debug("OS file drop - {} paths", paths.size());
    if (paths.empty() || !services.load_files) return;
    const auto open = open_files();
    std::set<document::Id> before(open.begin(), open.end());
    services.load_files(paths);
    if (!services.after_loading) return;
    log.debug("Registering callback for template application after file loading...");
    services.after_loading([weak = std::weak_ptr<PlotTab>(
                                std::static_pointer_cast<PlotTab>(subplot.shared_from_this())),
                            before = std::move(before), paths] {
      try {
        distribute_new_files(weak, before, paths);
      } catch (const std::exception& e) {
        core::error_logger().error("Error applying template after loading: {}", e.what());
      }
    });
    return;
  }
  log.debug("Unknown drop type: {}", drop.type);
}

namespace {

void install_series_drop_target(PlotCell& cell) {
  cell.accepted_drop_types.push_back(std::string(gui::payload_item_series));
  cell.hooks.drop.add([](gui::Item& item, const gui::DropData& drop) {
    auto& cell = static_cast<PlotCell&>(item);
    on_series_drop(cell.plot_tab(), cell, drop);
  });
}

void install_file_drop_target(PlotTab& subplot) {
  auto& grid = subplot.subplots();
  for (auto type : {gui::payload_text, gui::payload_file, gui::payload_item_file_sidebar})
    grid.accepted_drop_types.emplace_back(type);
  grid.hooks.drop.add([](gui::Item& item, const gui::DropData& drop) {
    if (auto* tab = dynamic_cast<PlotTab*>(item.parent())) on_file_drop_to_subplots(*tab, drop);
  });
}

}  // namespace

void install_tab_drops() {
  auto& parts = core::app().services<PlotTabParts>();
  parts.file_drop_target = install_file_drop_target;
  parts.series_drop_target = install_series_drop_target;
}

}  // namespace trazzo::plotting
