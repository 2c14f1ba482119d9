#pragma once
// Writing and reading workspace files. The view of the open workspace is captured into
// document records and rebuilt from them on the UI thread, by its owners through
// WorkspaceServices; encoding, decoding and file work run on a worker:
//   save: capture_workspace (UI) -> write_workspace (worker) -> remember_saved_entries
//   load: read_workspace (worker, checks the whole file) -> apply_workspace (UI)
// Nothing of the open workspace changes before read_workspace has accepted the file.

#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "workspace/records.hpp"
#include "workspace/reuse.hpp"
#include "workspace/services.hpp"

namespace trazzo::workspace {

using ProgressCallback = std::function<void(double progress, const std::string& status)>;

// A file that a load could not restore (a damaged entry, a source it was not allowed to or
// could not read), kept so that the next save writes it back unchanged.
struct CarriedFile {
  std::string label;
  Json record;  // as read
  // Where its data entry lies, with what the directory said of it then; none for a record
  // that names its source file instead.
  struct Entry {
    std::filesystem::path archive;
    std::string name;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  std::optional<Entry> entry;
  // The series plotted from it, as read, each with the uid of the cell record it was plotted in
  // and its place among that cell's series: a save writes them back into their cells while the
  // document holds those cells.
  struct Series {
    document::Id cell = 0;
    document::UnshownSeries kept;
  };
  std::vector<Series> series;
};
// The files the open workspace carries for its next save (UI thread): set by a load, cleared
// with the workspace, moved to the new file by a save.
const std::vector<CarriedFile>& carried_files();
void carry_files(std::vector<CarriedFile> files);

// Everything a save writes.
struct WorkspaceSnapshot {
  std::vector<FileToSave> files;
  std::vector<document::Book> plot_books;
  Json ui_state = Json::object();
  // Series whose file was closed: their records name no file, so a load cannot rebuild them.
  std::vector<std::string> series_without_file;
  // The names of the files that are not open but are written (ViewCapture::unheld_files).
  std::vector<std::string> unheld_files;
  std::vector<CarriedFile> carried;
  // When the workspace was saved, as its file tells it: the manifest's `created_at` and the time
  // its entry was written. None: now.
  struct SavedAt {
    std::string created_at;
    std::time_t manifest_written = 0;
  };
  std::optional<SavedAt> saved_at;
};
// What a save writes of `model`, the open workspace's document or one read from a file: the file
// records `files` in that order, with their data from the file store, then the `unheld` files; the
// books as
// document::saved_books writes them with `inputs`, each series naming its file by the id of that
// order and the series of the `carried` files written back into their cells; and `ui_state`.
WorkspaceSnapshot snapshot_of(const document::Model& model, const std::vector<document::Id>& files,
                              document::SaveInputs inputs, std::vector<CarriedFile> carried,
                              Json ui_state, const std::vector<UnheldFile>& unheld = {});
// The open workspace's: its view stores what only it knows first (capture_view).
WorkspaceSnapshot capture_workspace();

// A save refused because the data of one of its files cannot be written whole (its source no
// longer reads as it did when opened): nothing is written, so no saved workspace lacks a file.
struct FileNotSaved : std::runtime_error {
  FileNotSaved(std::string file, std::string why);
  std::string file;  // the file's label
  std::string why;
};
// Writes the file through a temporary file beside `target`, renamed over it when complete.
// Throws on failure (FileNotSaved when a file's data cannot be written); the target is then
// unchanged. Returns the entries it wrote.
struct WrittenEntry {
  files::FileModelPtr model;
  SavedEntry saved;
};
struct WrittenWorkspace {
  std::vector<WrittenEntry> entries;
  std::vector<CarriedFile> carried;   // as they now lie in the target
  std::vector<std::string> not_kept;  // labels of carried files whose data had gone
};
WrittenWorkspace write_workspace(const WorkspaceSnapshot& snapshot,
                                 const std::filesystem::path& target,
                                 const ProgressCallback& progress = {});
// Lets the written tables remember their entries in the saved file.
void remember_saved_entries(const std::vector<WrittenEntry>& written,
                            const std::filesystem::path& target);

// A workspace file read and checked, its data decoded, nothing applied yet.
struct LoadedFile {
  document::File record;
  files::FileModelPtr model;
};
// A file the load could not restore, and why, in a few words; the next save writes it back (its
// record, and its data entry while it has one).
struct UnrestoredFile {
  CarriedFile file;
  std::string reason;
};
struct LoadedWorkspace {
  std::filesystem::path path;
  WorkspaceManifest manifest;
  std::time_t manifest_written = 0;  // the time of its entry in the archive; 0: none given
  std::vector<LoadedFile> files;     // those that could be restored, in manifest order
  std::vector<UnrestoredFile> unrestored;
};
// Asked once, on the loading thread, before any file that the workspace names outside itself
// is read: the resolved paths; true lets the load read them all.
using AllowOutsideFiles = std::function<bool(const std::vector<std::filesystem::path>& paths)>;
// Throws WorkspaceError ("File is not a valid Trazzo workspace" for a file that is no ZIP
// archive) when the file cannot be loaded at all; a data file that fails is left out with an
// error line and listed in `unrestored`. Without `allow_outside`, no outside file is read.
LoadedWorkspace read_workspace(const std::filesystem::path& path,
                               const ProgressCallback& progress = {},
                               const AllowOutsideFiles& allow_outside = {});
// Replaces the open workspace by the loaded one (UI thread).
void apply_workspace(const LoadedWorkspace& loaded, const ProgressCallback& progress = {});

// Removes every file row and every book (UI thread).
void clear_workspace();

// The same, a slice at a time, so that frames are drawn, a close request is answered and the
// load can be cancelled between slices: the first step clears the open workspace and adds the
// files, each step then adds books and plot tabs until its time is up; a tab's cells and
// content are rebuilt when it is first shown or asked for them. `loaded` must
// outlive it.
class WorkspaceApply {
 public:
  explicit WorkspaceApply(const LoadedWorkspace& loaded) : loaded_(loaded) {}
  // UI thread. True once the whole workspace is applied. At least one tab is rebuilt per step.
  bool step(double budget_seconds, const ProgressCallback& progress = {});
  // The open workspace was cleared: a stop now leaves part of the loaded one.
  bool started() const { return started_; }
  // Plot tabs and books that failed to rebuild (each is logged).
  std::size_t failed_tabs() const { return failed_tabs_; }

 private:
  const LoadedWorkspace& loaded_;
  bool started_ = false;
  std::shared_ptr<const FileUidsById> files_;
  std::size_t next_book_ = 0;
  ViewItem book_;  // the book being filled
  std::size_t next_plot_ = 0;
  std::size_t failed_tabs_ = 0;
};

// Reads, on a worker, the data of every series record of `manifest` whose file is among
// `files` (by id): its column against the file's time axis and its pyramid. A record whose
// column is missing, or whose data cannot be read, keeps no data and is marked `unshown`; it
// is reported when rebuilt, and a save writes it back as read.
void prepare_series_data(WorkspaceManifest& manifest,
                         const std::map<std::string, LoadedFile>& files);

// Puts each series of the loaded tab record `plot` whose file is among `files` (by id, a file
// the load could not restore) and not among `restored` into that file's series, with the uid of
// the cell it was plotted in: `cells_of` gives the cell uids of the tab in grid order, asked only
// when the tab holds such series.
void carry_unrestored_series(const document::Tab& plot, const FileUidsById& restored,
                             const std::function<std::vector<document::Id>()>& cells_of,
                             std::vector<CarriedFile>& files);

}  // namespace trazzo::workspace
