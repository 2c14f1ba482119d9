#include "workspace/serializer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <optional>
#include <random>
#include <set>

#include <tbb/parallel_for_each.h>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "document/model.hpp"
#include "files/file_store.hpp"
#include "files/open_files.hpp"
#include "platform/background.hpp"
#include "workspace/table_codec.hpp"

namespace trazzo::workspace {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

struct TabCount {
  std::size_t tabs = 0;
  std::size_t books_without_tabs = 0;
  std::size_t counted() const { return tabs + books_without_tabs; }
};

// The plot tabs a manifest asks for: a book without a tab list keeps its one default tab.
TabCount plot_tab_count(const WorkspaceManifest& manifest) {
  TabCount n;
  for (const document::Book& book : manifest.plot_books) {
    const std::size_t tabs = book.plots ? book.plots->size() : 1;
    n.tabs += tabs;
    if (tabs == 0) ++n.books_without_tabs;
  }
  return n;
}

// Why a load refuses a workspace of so many tabs; none when it opens it. Refused before anything
// is cleared.
std::optional<std::string> too_many_tabs(const WorkspaceManifest& manifest) {
  const TabCount n = plot_tab_count(manifest);
  if (n.counted() <= manifest_limits.plot_tabs) return std::nullopt;
  const std::string without =
      n.books_without_tabs == 0
          ? std::string()
          : fmt::format(" ({} of them without a tab, each counted as one tab)",
                        core::group_thousands(n.books_without_tabs));
  return fmt::format(
      "the workspace has {} plot tabs in {} books{}; Trazzo opens workspaces of at most {} tabs",
      core::group_thousands(n.tabs), core::group_thousands(manifest.plot_books.size()), without,
      core::group_thousands(manifest_limits.plot_tabs));
}

WorkspaceError not_written(const std::string& why) {
  return WorkspaceError("the workspace could not be opened again, so it was not written: " + why);
}

// Writes the manifest into `zip` and closes it. Its text is written and read back as a load reads
// it (document::ManifestWriter) on the foreground threads, in two shares of the books for each of
// them (one for a small manifest, on this thread alone), the archive compressing the text while
// the shares are read back: a save never writes a file the program cannot open again, nor one
// past a load's limits. The refusal is thrown before the archive takes the target's place. The
// archive is the caller's own item: libzip names its temporary file from OpenSSL's random
// generator, whose state per thread a helper, living to the process's end, would keep.
void write_checked_manifest(ZipWriter& zip, const WorkspaceManifest& manifest,
                            std::string_view created_at, std::optional<std::time_t> modified) {
  const auto refuse = [](const std::string& why) {
    throw not_written(why + ". Close plot tabs or books and save again");
  };
  if (const auto why = too_many_tabs(manifest)) refuse(*why);
  document::ManifestWriter writer(manifest, created_at, platform::foreground_threads);
  const std::size_t items = writer.parts() > 1 ? writer.parts() + 1 : 1;
  platform::for_each_in_foreground(items, [&](std::size_t item) {
    if (item > 0) return writer.write(item - 1);
    std::string text = writer.text();
    if (text.size() > manifest_limits.bytes)
      refuse(fmt::format("its configuration would take {:.1f} MB, and Trazzo opens at most {} MB",
                         static_cast<double>(text.size()) / (1 << 20),
                         manifest_limits.bytes >> 20));
    zip.add_deflated(std::string(manifest_entry), std::move(text), modified);
    zip.close();
  });
  try {
    writer.check();
  } catch (const WorkspaceError& e) {
    throw not_written(e.what());
  }
}

constexpr std::uint64_t max_entry_bytes = 64ull << 30;

void report(const ProgressCallback& progress, double fraction, const std::string& status) {
  if (progress) progress(fraction, status);
}

const WorkspaceServices& services() { return core::app().services<WorkspaceServices>(); }

std::vector<CarriedFile>& carried() {
  static std::vector<CarriedFile> files;
  return files;
}

// The series of the carried files by the cells they were plotted in, each with its file's place
// among the carried files.
std::map<document::Id, std::vector<document::UnshownSeries>> carried_series(
    const std::vector<CarriedFile>& files) {
  std::map<document::Id, std::vector<document::UnshownSeries>> by_cell;
  for (std::size_t k = 0; k < files.size(); ++k)
    for (const auto& plotted : files[k].series) {
      auto& series = by_cell[plotted.cell];
      series.push_back(plotted.kept);
      series.back().record.carried_file = k;
    }
  return by_cell;
}

// ---- writing -----------------------------------------------------------------

// A lazy file as one table: its time axis as seconds, then every data column. What was read
// and shown is written as held; the rest is read from the file, each page of which a read
// checks against the file as indexed, so that a file changed since is refused, never mixed.
data::Dataset materialize(const files::FileModel& model) {
  const std::string index(data::index_column_name);
  std::vector<data::Field> fields{{index, model.held(index)}};
  std::vector<data::ColumnExpr> unread;
  if (!fields.front().column) unread.push_back(data::col(model.lazy_time_column));
  for (const auto& name : model.df->names()) {
    if (name == index) continue;
    fields.push_back({name, model.held(name)});
    if (!fields.back().column) unread.push_back(data::col(name));
  }
  if (unread.empty()) return data::Dataset(std::move(fields));
  const data::Dataset read = model.lazy->select(std::move(unread)).collect();
  if (!fields.front().column) {
    const data::Dataset stored_time = read.select(std::vector<std::string>{model.lazy_time_column});
    fields.front().column =
        model.to_seconds ? model.to_seconds(stored_time)
                         : files::seconds_from_first_row(*stored_time.fields().front().column);
  }
  for (auto& field : fields)
    if (!field.column) field.column = read.column_ptr(field.name);
  return data::Dataset(std::move(fields));
}

Json plain_metadata(const data::DatasetMetadata& metadata) { return metadata.to_json(); }

// Writes back the files the load before could not restore, numbered after the saved ones:
// their records as read, and their data entries copied byte for byte (a damaged entry stays
// as damaged as it was). One whose entry has gone or changed since is left out and named.
// Returns the id each file was given, none for one left out.
std::vector<std::optional<std::string>> keep_carried_files(
    const std::vector<CarriedFile>& files, std::size_t first_n, const std::filesystem::path& target,
    ReuseSources& sources, ZipWriter& zip, WorkspaceManifest& manifest, WrittenWorkspace& written) {
  std::vector<std::optional<std::string>> new_ids(files.size());
  std::size_t n = first_n;
  for (std::size_t k = 0; k < files.size(); ++k) {
    const CarriedFile& file = files[k];
    try {
      CarriedFile kept = file;
      kept.record["id"] = file_id(n);
      if (file.entry) {
        const CarriedFile::Entry& was = *file.entry;
        const ZipReader& source = sources.archive(was.archive);
        const auto info = source.entry(was.name);
        if (!info || info->size != was.size || info->crc != was.crc)
          throw WorkspaceError("its entry " + was.name + " has changed or gone from " +
                               was.archive.string());
        const std::string entry = parquet_entry(n);
        zip.add_unchecked_copy(source, *info, entry);
        kept.record["parquet_path"] = entry;
        kept.entry = CarriedFile::Entry{target, entry, was.size, was.crc};
      } else if (kept.record.contains("parquet_path")) {
        // An entry the file never held: named by its own number, which no other entry has.
        kept.record["parquet_path"] = parquet_entry(n);
      }
      manifest.kept_files.push_back(kept.record);
      log().info("Kept file {} that could not be restored: {}", n, file.label);
      new_ids[k] = file_id(n);
      written.carried.push_back(std::move(kept));
      ++n;
    } catch (const std::exception& e) {
      log().error("Failed to keep file {}: {}", file.label, e.what());
      written.not_kept.push_back(file.label);
    }
  }
  return new_ids;
}

// Points the series of carried files at the ids the save gave those files; a series whose
// file was left out goes with it.
void name_carried_files_in_series(std::vector<document::Book>& books,
                                  const std::vector<std::optional<std::string>>& new_ids) {
  for (auto& book : books) {
    if (!book.plots) continue;
    for (auto& plot : *book.plots) {
      if (!plot.grid) continue;
      for (auto& cell : plot.grid->plots)
        std::erase_if(cell.series, [&](document::Series& series) {
          if (!series.carried_file) return false;
          series.file_id = new_ids.at(*series.carried_file);
          series.carried_file.reset();
          return !series.file_id;
        });
    }
  }
}

}  // namespace

const std::vector<CarriedFile>& carried_files() { return carried(); }
void carry_files(std::vector<CarriedFile> files) { carried() = std::move(files); }

WorkspaceSnapshot snapshot_of(const document::Model& model, const std::vector<document::Id>& files,
                              document::SaveInputs inputs, std::vector<CarriedFile> carried,
                              Json ui_state, const std::vector<UnheldFile>& unheld) {
  WorkspaceSnapshot snapshot;
  std::map<document::Id, std::string> ids;
  for (std::size_t n = 0; n < files.size(); ++n) {
    const document::File& record = model.file(files[n]);
    snapshot.files.push_back({n, record.filename, files::file_store().get(files[n]), record.folder,
                              record.channel_names});
    ids.emplace(files[n], file_id(n));
  }
  for (const UnheldFile& file : unheld) {
    const std::size_t n = snapshot.files.size();
    snapshot.files.push_back({n, file.label, file.model, std::nullopt, {}});
    ids.emplace(file.uid, file_id(n));
    snapshot.unheld_files.push_back(file.label);
  }
  inputs.file_id = [&ids](document::Id file) -> std::optional<std::string> {
    const auto it = ids.find(file);
    return it == ids.end() ? std::nullopt : std::optional(it->second);
  };
  inputs.more_series = carried_series(carried);
  snapshot.plot_books = document::saved_books(model, inputs);
  for (const auto& book : snapshot.plot_books)
    for (const auto& plot : *book.plots)
      for (const auto& cell : plot.grid->plots)
        for (const auto& series : cell.series)
          if (!series.file_id && !series.unshown)
            snapshot.series_without_file.push_back(series.label);
  snapshot.ui_state = std::move(ui_state);
  snapshot.carried = std::move(carried);
  return snapshot;
}

WorkspaceSnapshot capture_workspace() {
  const auto& capture = services().capture_view;
  if (!capture) {
    WorkspaceSnapshot snapshot;
    snapshot.carried = carried();
    return snapshot;
  }
  ViewCapture view = capture();
  Json ui_state = Json::object();
  if (view.sidebar_state) ui_state["sidebar"] = std::move(*view.sidebar_state);
  return snapshot_of(document::live_document(), view.files, std::move(view.inputs), carried(),
                     std::move(ui_state), view.unheld_files);
}

FileNotSaved::FileNotSaved(std::string file_label, std::string reason)
    : std::runtime_error("the file '" + file_label + "' cannot be saved: " + reason),
      file(std::move(file_label)),
      why(std::move(reason)) {}

WrittenWorkspace write_workspace(const WorkspaceSnapshot& snapshot,
                                 const std::filesystem::path& target,
                                 const ProgressCallback& progress) {
  log().info("Saving workspace to {}", target.string());
  ReuseSources reuse;
  WrittenWorkspace written;
  try {
    core::replace_file_atomically(target, [&](const std::filesystem::path& tmp) {
      report(progress, 0.0, "Creating workspace file...");
      ZipWriter zip(tmp);
      WorkspaceManifest manifest;
      report(progress, 0.1, "Building file index...");
      report(progress, 0.2, "Saving data files...");
      const std::size_t total = snapshot.files.size();
      log().info("Serializing {} files", total);
      for (const auto& file : snapshot.files) {
        report(progress, 0.2 + 0.4 * static_cast<double>(file.n) / static_cast<double>(total),
               fmt::format("Saving file {}/{}: {}", file.n + 1, total, file.label));
        // A file of which nothing is held has nothing to lose: it is left out.
        if (!file.model) {
          log().error("Failed to serialize file {}: the file store holds no data of it", file.n);
          continue;
        }
        try {
          const auto& model = *file.model;
          const std::string entry = parquet_entry(file.n);
          std::vector<std::string> columns;
          std::int64_t rows = 0;
          if (auto copy = reuse.reusable(model)) {
            zip.add_copy(*copy->archive, copy->entry, entry);
            columns = copy->columns;
            rows = copy->rows;
            log().debug("Reused saved parquet for file {}: {}", file.n, file.label);
          } else {
            if (model.is_lazy()) log().info("Materializing lazy file '{}' for save", file.label);
            const data::Dataset table = model.is_lazy() ? materialize(model) : *model.df.load();
            columns = table.names();
            rows = static_cast<std::int64_t>(table.row_count());
            zip.add_stored(entry, encode_dataset(table));
            log().debug("Serialized file {}: {}", file.n, file.label);
          }
          document::File record{file_id(file.n), file.label,   entry,      columns, rows,
                                std::nullopt,    std::nullopt, file.folder};
          if (model.file_path) record.original_path = core::utf8_path(*model.file_path);
          if (model.last_data_of && !model.last_data_of->empty())
            record.last_data_of = core::utf8_path(*model.last_data_of);
          record.channel_names = file.channel_names;
          if (Json metadata = plain_metadata(model.metadata); !metadata.empty())
            record.file_metadata = std::move(metadata);
          manifest.files.push_back(std::move(record));
          written.entries.push_back({file.model, {target, entry, std::move(columns), rows}});
        } catch (const std::exception& e) {
          log().error("Failed to serialize file {}: {}", file.n, e.what());
          throw FileNotSaved(file.label, e.what());
        }
      }
      const auto carried_ids =
          keep_carried_files(snapshot.carried, total, target, reuse, zip, manifest, written);
      report(progress, 0.6, "Saving plot configuration...");
      manifest.plot_books = snapshot.plot_books;
      name_carried_files_in_series(manifest.plot_books, carried_ids);
      report(progress, 0.8, "Saving UI state...");
      manifest.ui_state = snapshot.ui_state;
      report(progress, 0.9, "Finalizing workspace file...");
      const auto& saved_at = snapshot.saved_at;
      write_checked_manifest(zip, manifest, saved_at ? saved_at->created_at : created_at_now(),
                             saved_at ? std::optional(saved_at->manifest_written) : std::nullopt);
      reuse.close();  // before the replace: a source can be the target itself
    });
    return written;
  } catch (const std::exception& e) {
    log().error("Failed to save workspace: {}", e.what());
    reuse.close();
    throw;
  }
}

void remember_saved_entries(const std::vector<WrittenEntry>& written,
                            const std::filesystem::path& target) {
  if (written.empty()) return;
  try {
    const ZipReader archive(target);
    for (const auto& entry : written) remember_parquet_entry(*entry.model, entry.saved, archive);
  } catch (const std::exception& e) {
    log().warning("Saved entries of {} cannot be reused: {}", target.string(), e.what());
  }
}

// ---- reading -----------------------------------------------------------------

namespace {

// The name of the file whose last data `name` holds ("grow" of "grow (last data)" and of
// "grow (last data)_1"); none for a name of no file of last data.
std::optional<std::string> last_data_origin(const std::string& name) {
  std::string_view rest = name;
  if (const auto under = rest.rfind('_');
      under != std::string_view::npos && under + 1 < rest.size() &&
      rest.find_first_not_of("0123456789", under + 1) == std::string_view::npos)
    rest = rest.substr(0, under);
  if (!rest.ends_with(files::last_data_suffix) || rest.size() == files::last_data_suffix.size())
    return std::nullopt;
  return std::string(rest.substr(0, rest.size() - files::last_data_suffix.size()));
}

// Where the data of the file of record `record` came from, `files` being the workspace's file
// records: its source, the source its record names for a file of last data, or for one an earlier
// release saved, which names none, that of the file its name names among `files`. Empty for such
// a file of last data whose file the workspace lacks, or holds more than one of with other
// sources; none for a file of neither.
std::optional<std::filesystem::path> data_source_of(const document::File& record,
                                                    const std::vector<document::File>& files,
                                                    int depth = 0) {
  if (record.original_path)
    return files::canonical_file_path(core::path_from_utf8(*record.original_path));
  if (record.last_data_of)
    return files::canonical_file_path(core::path_from_utf8(*record.last_data_of));
  const auto origin = last_data_origin(record.filename);
  if (!origin) return std::nullopt;
  std::optional<std::filesystem::path> found;
  for (const document::File& file : files) {
    if (file.filename != *origin) continue;
    // The last data of last data came from where that did.
    auto source = depth < 8 ? data_source_of(file, files, depth + 1) : std::nullopt;
    if (found && found != source) return std::filesystem::path();
    found = std::move(source);
  }
  return found.value_or(std::filesystem::path());
}

files::FileModelPtr restore_embedded(const ZipReader& archive, const document::File& record,
                                     const std::vector<document::File>& files,
                                     const std::filesystem::path& workspace_path) {
  data::Dataset table = decode_dataset(archive.read(record.parquet_path, max_entry_bytes));
  if (!table.contains(data::index_column_name))
    throw WorkspaceError("the stored table has no time column");
  auto model = std::make_shared<files::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::move(table));
  model->restored_from_workspace = true;
  if (record.original_path)
    model->file_path = files::canonical_file_path(core::path_from_utf8(*record.original_path));
  if (!record.original_path) {
    model->last_data_of = data_source_of(record, files);
    if (model->last_data_of && !record.last_data_of)
      log().info("The file of last data '{}' names no file it came from: its lines follow {}",
                 record.filename,
                 model->last_data_of->empty() ? "none" : model->last_data_of->string());
  }
  if (record.file_metadata)
    model->metadata = data::DatasetMetadata::from_json(*record.file_metadata);
  remember_parquet_entry(*model,
                         {workspace_path, record.parquet_path, model->df->names(),
                          static_cast<std::int64_t>(model->df->row_count())},
                         archive);
  return model;
}

// The file an entry of the older layout names as its source, resolved as it would be read
// (links followed, ".." gone); none when it names no existing file.
std::optional<std::filesystem::path> source_of(const document::File& record) {
  const std::filesystem::path path = core::path_from_utf8(record.original_path.value_or(""));
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return std::nullopt;
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(path), error);
  if (error) return std::nullopt;
  return resolved;
}

// An entry of the older layout names its source file instead of holding its data. Throws
// WorkspaceError with the reason when it cannot be restored.
files::FileModelPtr restore_from_source(const document::File& record,
                                        const std::optional<std::filesystem::path>& source,
                                        bool allowed) {
  if (!source) {
    const std::string path = core::path_from_utf8(record.original_path.value_or("")).string();
    log().error(
        "Cannot restore lazy file '{}': original file not found at {} (workspace was saved in an "
        "older format "
        "that did not embed lazy file data)",
        record.filename, path.empty() ? "None" : path);
    throw WorkspaceError("its source file " + (path.empty() ? std::string("(none)") : path) +
                         " was not found");
  }
  if (!allowed) {
    log().info("Not reading {} for '{}': reading files outside the workspace was declined",
               source->string(), record.filename);
    throw WorkspaceError("not read from " + source->string());
  }
  const auto& read = services().read_source_file;
  auto model = read ? read(*source) : nullptr;
  if (!model) {
    log().error("Failed to lazy-load {}", source->string());
    throw WorkspaceError("its source file " + source->string() + " could not be read");
  }
  return model;
}

// Which files a workspace names outside itself: asked about once, all of them together.
bool may_read_outside(const std::vector<std::optional<std::filesystem::path>>& sources,
                      const AllowOutsideFiles& allow_outside) {
  std::vector<std::filesystem::path> paths;
  for (const auto& source : sources)
    if (source && std::find(paths.begin(), paths.end(), *source) == paths.end())
      paths.push_back(*source);
  if (paths.empty()) return false;
  const bool allowed = allow_outside && allow_outside(paths);
  log().info("Reading {} files outside the workspace: {}", paths.size(),
             allowed ? "allowed" : "declined");
  return allowed;
}

CarriedFile carried_from(const ZipReader& archive, const document::File& record,
                         const std::filesystem::path& workspace_path) {
  CarriedFile file{record.filename, record.as_read, std::nullopt, {}};
  if (record.older_lazy) return file;
  if (const auto info = archive.entry(record.parquet_path))
    file.entry = CarriedFile::Entry{workspace_path, record.parquet_path, info->size, info->crc};
  return file;
}

template <class Visit>
void for_each_series(WorkspaceManifest& manifest, Visit&& visit) {
  for (auto& book : manifest.plot_books) {
    if (!book.plots) continue;
    for (auto& plot : *book.plots) {
      if (!plot.grid) continue;
      for (auto& cell : plot.grid->plots)
        for (auto& series : cell.series) visit(series);
    }
  }
}

// Marks the series records that name no file the load restored or carries: they are kept as
// read, showing nothing.
void mark_series_without_their_file(LoadedWorkspace& loaded) {
  std::set<std::string> ids;
  for (const auto& file : loaded.files) ids.insert(file.record.id);
  for (const auto& file : loaded.unrestored)
    if (const auto id = file.file.record.find("id");
        id != file.file.record.end() && id->is_string())
      ids.insert(id->get<std::string>());
  for_each_series(loaded.manifest, [&ids](document::Series& series) {
    if (series.orphaned || series.unshown) return;
    if (!series.file_id || series.file_id->empty())
      series.unshown = "it names no file";
    else if (!ids.contains(*series.file_id))
      series.unshown = "its file " + *series.file_id + " is not in the workspace";
  });
}

// Keeps the names the user gave channels that the restored data has: a name for any other
// column is one value the load could not read, noted in `flaws`, and costs nothing else.
void keep_names_of_restored_channels(document::File& record, const files::FileModel& model,
                                     const std::string& path,
                                     std::vector<document::ReadFlaw>& flaws) {
  const auto channels = files::channels_of(model);
  const std::set<std::string> restored(channels.begin(), channels.end());
  std::erase_if(record.channel_names, [&](const auto& named) {
    if (restored.contains(named.first)) return false;
    flaws.push_back({"file \"" + record.filename + "\"",
                     "channel_names." + named.first + " names no channel of its data", path});
    return true;
  });
}

}  // namespace

LoadedWorkspace read_workspace(const std::filesystem::path& path, const ProgressCallback& progress,
                               const AllowOutsideFiles& allow_outside) {
  log().info("Loading workspace from {}", path.string());
  // What a save killed mid-way left beside the file goes when it is next opened, not at its
  // next save.
  core::remove_stale_temporaries(path);
  try {
    report(progress, 0.0, "Opening workspace file...");
    std::unique_ptr<ZipReader> archive;
    try {
      archive = std::make_unique<ZipReader>(path);
    } catch (const NotAnArchive&) {
      log().error("Failed to load workspace: not a valid Trazzo workspace");
      throw WorkspaceError("File is not a valid Trazzo workspace");
    }
    report(progress, 0.1, "Reading configuration...");
    const auto bytes = archive->read(std::string(manifest_entry), manifest_limits.bytes);
    LoadedWorkspace loaded{
        path,
        parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       services().read_module_setting),
        archive->entry(std::string(manifest_entry))->modified,
        {},
        {}};
    if (const auto why = too_many_tabs(loaded.manifest)) throw WorkspaceError(*why);
    const Json& version = loaded.manifest.version;
    if (!(version.is_string() && version.get<std::string>() == VERSION))
      log().warning("Workspace version mismatch: expected {}, got {}", VERSION,
                    version.is_null()     ? "None"
                    : version.is_string() ? version.get<std::string>()
                                          : version.dump());
    const auto& files = loaded.manifest.files;
    log().info("Deserializing {} files", files.size());
    std::vector<std::optional<std::filesystem::path>> sources(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
      if (files[i].older_lazy) sources[i] = source_of(files[i]);
    const bool outside_allowed = may_read_outside(sources, allow_outside);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const document::File& record = files[i];
      report(progress, 0.2 + 0.5 * static_cast<double>(i) / static_cast<double>(files.size()),
             fmt::format("Loading file {}/{}: {}", i + 1, files.size(), record.filename));
      try {
        // The series that name an id read the first file of that id.
        if (!record.id.empty() && !ids.insert(record.id).second)
          throw WorkspaceError("its id " + record.id + " is that of an earlier file");
        auto model = record.older_lazy ? restore_from_source(record, sources[i], outside_allowed)
                                       : restore_embedded(*archive, record, files, path);
        document::File restored = record;
        keep_names_of_restored_channels(restored, *model, fmt::format("workspace.files[{}]", i),
                                        loaded.manifest.flaws);
        loaded.files.push_back({std::move(restored), std::move(model)});
      } catch (const std::exception& e) {
        if (!record.older_lazy)
          log().error("Failed to deserialize file {}: {}", record.filename, e.what());
        // Kept whatever went wrong: its record, and its entry while it has one.
        loaded.unrestored.push_back({carried_from(*archive, record, path), e.what()});
        log().info("File {} is kept as it is for the next save", record.filename);
      }
    }
    for (const auto& flaw : loaded.manifest.flaws)
      log().warning("Could not read all of {} ({}): {}; it is restored without that setting",
                    flaw.where, flaw.path, flaw.problem);
    report(progress, 0.7, "Reading series...");
    mark_series_without_their_file(loaded);
    std::map<std::string, LoadedFile> by_id;
    for (const auto& file : loaded.files) by_id.emplace(file.record.id, file);
    prepare_series_data(loaded.manifest, by_id);
    return loaded;
  } catch (const WorkspaceError&) {
    throw;
  } catch (const std::exception& e) {
    log().error("Failed to load workspace: {}", e.what());
    throw WorkspaceError(e.what());
  }
}

void clear_workspace() {
  log().info("Clearing workspace");
  carried().clear();
  if (const auto& clear = services().clear_view) clear();
}

void prepare_series_data(WorkspaceManifest& manifest,
                         const std::map<std::string, LoadedFile>& files) {
  const auto& read = services().read_series_data;
  if (!read) return;
  struct Work {
    document::Series* record;
    const LoadedFile* file;
  };
  std::vector<Work> work;
  for_each_series(manifest, [&](document::Series& series) {
    if (series.orphaned || !series.file_id || series.unshown) return;
    if (auto it = files.find(*series.file_id); it != files.end())
      work.push_back({&series, &it->second});
  });
  tbb::parallel_for_each(work.begin(), work.end(), [&read](const Work& w) {
    const files::FileModel& file = *w.file->model;
    try {
      read(*w.record, file.df.load(), file.metadata);
      if (!w.record->cached)
        w.record->unshown = fmt::format("its column '{}' is not in file '{}'",
                                        w.record->column.value_or(""), w.file->record.filename);
    } catch (const std::exception& e) {
      log().error("Failed to read series {}: {}", w.record->label, e.what());
      w.record->unshown = std::string("its data could not be read: ") + e.what();
    }
  });
}

void carry_unrestored_series(const document::Tab& plot, const FileUidsById& restored,
                             const std::function<std::vector<document::Id>()>& cells_of,
                             std::vector<CarriedFile>& files) {
  if (files.empty() || !plot.grid) return;
  std::vector<document::Id> cells;
  for (const document::Cell& record : plot.grid->plots) {
    if (record.index < 0) continue;
    for (std::size_t place = 0; place < record.series.size(); ++place) {
      const document::Series& series = record.series[place];
      if (series.orphaned || !series.file_id || series.unshown ||
          restored.contains(*series.file_id))
        continue;
      const auto file = std::find_if(files.begin(), files.end(), [&](const CarriedFile& f) {
        const auto id = f.record.find("id");
        return id != f.record.end() && id->is_string() && *id == *series.file_id;
      });
      if (file == files.end()) continue;
      // Only a tab holding such series makes its cells now.
      if (cells.empty()) cells = cells_of();
      if (static_cast<std::size_t>(record.index) >= cells.size()) continue;
      document::UnshownSeries kept{place, series};
      kept.record.cached.reset();
      file->series.push_back({cells[static_cast<std::size_t>(record.index)], std::move(kept)});
    }
  }
}

namespace {

// The series of a loaded tab whose file the load could not restore stay with that file, and
// with the cell they were plotted in, for the next save to write back.
void carry_unrestored_series(const ViewItem& tab, const document::Tab& plot,
                             const FileUidsById& restored) {
  const auto& cells_of = services().tab_cells;
  if (cells_of)
    carry_unrestored_series(
        plot, restored, [&] { return cells_of(tab); }, carried());
}

}  // namespace

bool WorkspaceApply::step(double budget_seconds, const ProgressCallback& progress) {
  const double end = core::monotonic_seconds() + budget_seconds;
  const auto& view = services();
  if (!started_) {
    started_ = true;
    report(progress, 0.75, "Clearing current workspace...");
    clear_workspace();
    report(progress, 0.78, "Restoring UI settings...");
    FileUidsById uids;
    if (view.open_file) {
      for (const auto& file : loaded_.files) {
        const document::Id uid = document::new_id();
        if (!view.open_file(uid, file.model, file.record.filename, file.record.folder.value_or("")))
          break;
        auto& live = document::live_document();
        for (const auto& [column, name] : file.record.channel_names)
          if (live.holds_file(uid)) live.rename_channel(uid, column, name);
        if (!file.record.id.empty()) uids.emplace(file.record.id, uid);
        log().debug("Loaded file: {}", file.record.filename);
      }
    }
    files_ = std::make_shared<const FileUidsById>(std::move(uids));
    std::vector<CarriedFile> kept;
    for (const auto& file : loaded_.unrestored) kept.push_back(file.file);
    carry_files(std::move(kept));
    report(progress, 0.8, "Restoring plots...");
    log().info("Deserializing {} plot books", loaded_.manifest.plot_books.size());
  }
  const auto& books = loaded_.manifest.plot_books;
  const bool has_books = view.add_book && view.add_tab;
  for (bool worked = false; has_books && next_book_ < books.size(); worked = true) {
    if (worked && core::monotonic_seconds() >= end) {
      report(progress,
             0.8 + 0.1 * static_cast<double>(next_book_) / static_cast<double>(books.size()),
             fmt::format("Restoring plot book {}/{}...", next_book_ + 1, books.size()));
      return false;
    }
    const document::Book& book = books[next_book_];
    try {
      if (!book_) {
        book_ = view.add_book(book.name, !book.plots);
        if (!book_) break;
        next_plot_ = 0;
      }
      if (book.plots && next_plot_ < book.plots->size()) {
        const document::Tab& plot = (*book.plots)[next_plot_++];
        if (const auto tab = view.add_tab(book_, plot, files_))
          carry_unrestored_series(tab, plot, *files_);
        else
          ++failed_tabs_;
        continue;
      }
      log().debug("Created plot book: {}", book.name);
    } catch (const std::exception& e) {
      log().error("Failed to deserialize plot book: {}", e.what());
      ++failed_tabs_;
    }
    book_.reset();
    ++next_book_;
  }
  report(progress, 0.9, "Finalizing...");
  if (view.restore_sidebar_state) view.restore_sidebar_state(loaded_.manifest.ui_state);
  report(progress, 1.0, "Load complete!");
  log().info("Workspace loaded successfully from {}", loaded_.path.string());
  return true;
}

void apply_workspace(const LoadedWorkspace& loaded, const ProgressCallback& progress) {
  WorkspaceApply apply(loaded);
  while (!apply.step(std::numeric_limits<double>::infinity(), progress)) {
  }
}

}  // namespace trazzo::workspace
