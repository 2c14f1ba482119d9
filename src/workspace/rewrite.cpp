#include "workspace/rewrite.hpp"

#include <optional>
#include <string>

#include "document/model.hpp"
#include "files/file_store.hpp"

namespace trazzo::workspace {

namespace {

// A loaded tab record as the document of the open workspace holds it once the tab is rebuilt:
// each series reading its file by the uid of that file's record; one the load could not show
// kept in its cell at its place; one of a file the load could not restore left to that file
// (carry_unrestored_series); one that names no file and brings no data of its own shown by no
// rebuild, and so left out.
// The place among `series`, a cell's series as read, of the series a load puts a band of
// `label` around when the file names no place: the first shown line or stairs series of that
// label. None when no series is.
std::optional<std::size_t> place_of_label(const std::vector<document::Series>& series,
                                          const FileUidsById& files, const std::string& label) {
  for (std::size_t place = 0; place < series.size(); ++place) {
    const document::Series& s = series[place];
    const bool shown = !s.unshown && s.file_id && files.contains(*s.file_id);
    if (shown && s.series_type != document::SeriesType::Scatter && s.label == label) return place;
  }
  return std::nullopt;
}

document::Tab tab_as_loaded(const document::Tab& read, const FileUidsById& files) {
  document::Tab tab = read;
  if (!tab.grid) return tab;
  for (document::Cell& cell : tab.grid->plots) {
    // A band of a file that names no place goes, as after a load, by the place of its label's
    // series: what a save of the program writes.
    for (document::Band& band : cell.bands)
      if (!band.base_series_index && band.as_read.is_null() && !band.unreadable)
        band.base_series_index = place_of_label(cell.series, files, band.base_series_label);
    std::vector<document::Series> shown;
    for (std::size_t place = 0; place < cell.series.size(); ++place) {
      document::Series series = cell.series[place];
      const auto file = series.file_id ? files.find(*series.file_id) : files.end();
      if (file != files.end()) series.file = file->second;
      if (series.unshown)
        cell.unshown_series.push_back({place, std::move(series)});
      else if (file != files.end())
        shown.push_back(std::move(series));
    }
    cell.series = std::move(shown);
  }
  return tab;
}

}  // namespace

WorkspaceSnapshot snapshot_of_loaded(const LoadedWorkspace& loaded) {
  document::Model model;
  std::vector<document::Id> files;
  FileUidsById uids;
  for (const LoadedFile& file : loaded.files) {
    const document::Id uid = model.add_file(file.record);
    files::file_store().put(uid, file.model);
    files.push_back(uid);
    if (!file.record.id.empty()) uids.emplace(file.record.id, uid);
  }
  std::vector<CarriedFile> carried;
  for (const UnrestoredFile& file : loaded.unrestored) carried.push_back(file.file);
  for (const document::Book& read : loaded.manifest.plot_books) {
    document::Book book{read.name, std::vector<document::Tab>{}, read.color};
    if (read.plots)
      for (const document::Tab& tab : *read.plots) {
        book.plots->push_back(tab_as_loaded(tab, uids));
        const document::Tab& held = book.plots->back();
        carry_unrestored_series(
            tab, uids,
            [&held] {
              std::vector<document::Id> cells;
              for (const document::Cell& cell : held.grid->plots) cells.push_back(cell.uid);
              return cells;
            },
            carried);
      }
    model.add_book(std::move(book));
  }
  WorkspaceSnapshot snapshot =
      snapshot_of(model, files, {}, std::move(carried), loaded.manifest.ui_state);
  files::file_store().erase(files);
  if (loaded.manifest.created_at.is_string() && loaded.manifest_written != 0)
    snapshot.saved_at = {loaded.manifest.created_at.get<std::string>(), loaded.manifest_written};
  return snapshot;
}

LoadedWorkspace rewrite_workspace(const std::filesystem::path& source,
                                  const std::filesystem::path& target) {
  LoadedWorkspace loaded = read_workspace(source);
  write_workspace(snapshot_of_loaded(loaded), target);
  return loaded;
}

}  // namespace trazzo::workspace
