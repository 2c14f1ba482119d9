#include "workspace/serializer.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <random>
#include <set>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "gui/ui_queue.hpp"
#include "plotting/cell_records.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/series_items.hpp"
#include "sidebar/file_widget.hpp"
#include "sidebar/group_model.hpp"
#include "sidebar/loading_queue.hpp"
#include "sidebar/selection.hpp"
#include "workspace/series_io.hpp"
#include "workspace/table_codec.hpp"

namespace trazzo::workspace {

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

// Bounds for untrusted workspace files.
constexpr std::uint64_t max_manifest_bytes = 64ull << 20;
// A plot tab not shown yet costs some tens of kilobytes (its cells are made when it is first
// shown): a small file of more tabs than this would still take gigabytes, and is refused before
// anything is cleared.
constexpr std::size_t max_plot_tabs = 20000;

// The plot tabs a manifest asks for: a book without a tab list keeps its one default tab.
std::size_t plot_tab_count(const WorkspaceManifest& manifest) {
  std::size_t n = 0;
  for (const document::Book& book : manifest.plot_books) n += book.plots ? book.plots->size() : 1;
  return n;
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

float viewport_dpi() {
  const auto& dpi = services().dpi;
  const float value = dpi ? dpi() : 1.0f;
  return value > 0 ? value : 1.0f;
}

std::vector<std::shared_ptr<gui::Tab>> tabs_of(const gui::Item& bar) {
  std::vector<std::shared_ptr<gui::Tab>> tabs;
  for (const auto& child : bar.children())
    if (auto tab = std::dynamic_pointer_cast<gui::Tab>(child)) tabs.push_back(tab);
  return tabs;
}

std::vector<std::shared_ptr<sidebar::FileWidget>> sidebar_rows() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  auto area = sidebar::selection().file_area();
  if (!area) return rows;
  for (const auto& child : area->children())
    if (auto row = std::dynamic_pointer_cast<sidebar::FileWidget>(child); row && row->model())
      rows.push_back(row);
  return rows;
}

// ---- cells -------------------------------------------------------------------

document::Cell serialize_cell(const plotting::PlotCell& cell, int index, const FileIds& ids,
                              bool include_cached_arrays) {
  document::Cell record;
  record.index = index;
  for (const auto& item : plotting::plot_lines(cell))
    record.series.push_back(serialize_series(*item, ids, include_cached_arrays));
  // A copy held in memory rebuilds what it shows; a save also writes back the series whose
  // file the load could not restore, after the shown ones.
  if (!include_cached_arrays) {
    const auto& files = carried();
    for (std::size_t k = 0; k < files.size(); ++k)
      for (const auto& series : files[k].series)
        if (series.cell.lock().get() == &cell) {
          record.series.push_back(series.record);
          record.series.back().carried_file = k;
        }
  }
  const auto& state = cell.plot_state();
  const auto& x = state.axis(plot::AxisSlot::X1);
  const auto& y1 = state.axis(plot::AxisSlot::Y1);
  const auto& y2 = state.axis(plot::AxisSlot::Y2);
  document::AxisLimits limits{x.min(), x.max(), y1.min(), y1.max(), std::nullopt};
  if (y2.enabled) limits.y2 = std::pair{y2.min(), y2.max()};
  record.axis_limits = limits;
  record.y_axis_label = y1.label;
  record.y_axis2_label = y2.label;
  record.title = cell.title();
  record.legend = document::Legend{state.legend.location, state.legend.horizontal,
                                   state.legend.outside, state.legend.sorted, !state.no_legend};
  const float dpi = viewport_dpi();
  for (const auto& codec : plotting::cell_record_codecs()) codec.save(cell, record.features, dpi);
  return record;
}

void restore_cell(plotting::PlotCell& cell, const document::Cell& record, const FileRows& files,
                  plotting::TabRebuild& tab) {
  for (const document::Series& series : record.series) {
    try {
      recreate_series(cell, series, files);
    } catch (const std::exception& e) {
      log().error("Failed to recreate series: {}", e.what());
    }
  }
  if (!record.series.empty()) plotting::maintain_line_colours(cell);
  auto& state = cell.plot_state();
  if (!record.axis_limits && !record.series.empty()) {
    // No saved view: the X axis shows the data.
    plot::DataExtent extent;
    for (const auto& item : plotting::plot_lines(cell))
      if (const auto data = plotting::series_record(*item)) {
        extent.add(data->data_xmin);
        extent.add(data->data_xmax);
      }
    if (!extent.empty()) cell.fit_axis(plot::AxisSlot::X1, extent);
  }
  if (record.axis_limits) {
    const document::AxisLimits& a = *record.axis_limits;
    state.axis(plot::AxisSlot::X1).set_range(a.x_min, a.x_max);
    state.axis(plot::AxisSlot::Y1).set_range(a.y_min, a.y_max);
    if (a.y2) {
      // Saved only while the second axis was on.
      auto& y2 = state.axis(plot::AxisSlot::Y2);
      y2.enabled = true;
      y2.set_range(a.y2->first, a.y2->second);
    }
  }
  if (record.y_axis_label && !record.y_axis_label->empty())
    state.axis(plot::AxisSlot::Y1).label = *record.y_axis_label;
  if (record.y_axis2_label && !record.y_axis2_label->empty())
    state.axis(plot::AxisSlot::Y2).label = *record.y_axis2_label;
  if (record.title && !record.title->empty()) cell.set_title(*record.title);
  if (record.legend) {
    const document::Legend& l = *record.legend;
    state.legend = {l.location, l.outside, l.horizontal, l.sorted};
    state.no_legend = !l.visible;
  }
  for (const auto& codec : plotting::cell_record_codecs()) codec.load(cell, record.features, tab);
}

// ---- writing -----------------------------------------------------------------

// A lazy file as one table: its time axis as seconds, then every data column, read whole.
data::Dataset materialize(const sidebar::FileModel& model) {
  const data::Dataset full = model.lazy->collect();
  const data::Dataset stored_time = full.select(std::vector<std::string>{model.lazy_time_column});
  std::vector<data::Field> fields{
      {std::string(data::index_column_name),
       model.to_seconds ? model.to_seconds(stored_time)
                        : sidebar::seconds_from_first_row(*stored_time.fields().front().column)}};
  for (const auto& name : model.df->names())
    if (name != data::index_column_name) fields.push_back({name, full.column_ptr(name)});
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

Json template_block(const TabTemplate& t) {
  const auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? Json(*v) : Json(nullptr);
  };
  Json state = Json::object();
  state["name"] = text_or_null(t.name);
  state["path"] = text_or_null(t.path);
  state["is_dirty"] = t.is_dirty;
  Json block = Json::object();
  block["data"] = t.data;
  block["state"] = std::move(state);
  return block;
}

// Whether `path` names an existing file inside `folder`, once links and ".." are resolved.
bool names_file_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || !path.is_absolute() || !std::filesystem::is_regular_file(path, error))
    return false;
  const auto file = std::filesystem::weakly_canonical(path, error);
  if (error) return false;
  const auto root = std::filesystem::weakly_canonical(folder, error);
  if (error) return false;
  const auto [in_root, in_file] = std::mismatch(root.begin(), root.end(), file.begin(), file.end());
  return in_root == root.end() && in_file != file.end();
}

std::optional<std::string> optional_state_text(const Json& state, const char* key) {
  const auto it = state.find(key);
  if (it == state.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw WorkspaceError(fmt::format("template state {} must be text", key));
  return it->get<std::string>();
}

}  // namespace

const std::vector<CarriedFile>& carried_files() { return carried(); }
void carry_files(std::vector<CarriedFile> files) { carried() = std::move(files); }

std::vector<std::shared_ptr<sidebar::FileWidget>> collect_file_widgets_from_plots() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> rows;
  std::set<const sidebar::FileWidget*> seen;
  auto bar = services().plot_book_tab_bar.lock();
  if (!bar) return rows;
  for (const auto& book : tabs_of(*bar)) {
    auto plots = plotting::find_tab_bar(*book);
    if (!plots) continue;
    for (const auto& tab : tabs_of(*plots)) {
      auto widget = plotting::subplot_of(*tab);
      if (!widget) continue;
      for (const auto& cell : widget->plot_list())
        for (const auto& item : plotting::plot_lines(*cell))
          if (auto row = file_row_of(*item); row && seen.insert(row.get()).second)
            rows.push_back(row);
    }
  }
  return rows;
}

std::vector<std::shared_ptr<sidebar::FileWidget>> save_order() {
  std::vector<std::shared_ptr<sidebar::FileWidget>> order = sidebar_rows();
  std::set<const sidebar::FileWidget*> seen;
  for (const auto& row : order) seen.insert(row.get());
  for (const auto& row : collect_file_widgets_from_plots())
    if (seen.insert(row.get()).second) order.push_back(row);
  return order;
}

FileIds build_file_widget_map() {
  FileIds ids;
  const auto order = save_order();
  for (std::size_t n = 0; n < order.size(); ++n) ids[order[n].get()] = file_id(n);
  return ids;
}

FileRows current_file_rows() {
  FileRows rows;
  const auto order = save_order();
  for (std::size_t n = 0; n < order.size(); ++n) rows.emplace(file_id(n), order[n]);
  return rows;
}

document::Tab serialize_plot(const gui::Tab& plot_tab, const FileIds& ids,
                             bool include_cached_arrays) {
  document::Tab record;
  record.name = plot_tab.label();
  const auto widget = plotting::subplot_of(plot_tab);
  if (!widget) {
    log().warning("Could not find Subplots widget for plot: {}", record.name);
    return record;
  }
  document::Grid grid;
  grid.rows = widget->rows();
  grid.cols = widget->cols();
  grid.row_ratios = widget->subplots().grid.row_ratios();
  grid.col_ratios = widget->subplots().grid.col_ratios();
  grid.time_series_enabled = widget->time_series_enabled();
  const auto& cells = widget->plot_list();
  for (std::size_t i = 0; i < cells.size(); ++i)
    grid.plots.push_back(
        serialize_cell(*cells[i], static_cast<int>(i), ids, include_cached_arrays));
  log().debug("Serialized subplot grid: {}x{} with {} plots", grid.rows, grid.cols,
              grid.plots.size());
  record.grid = std::move(grid);
  if (const auto& capture = services().capture_template) {
    try {
      if (auto tmpl = capture(*widget)) {
        record.template_block = template_block(*tmpl);
        record.template_path_from_file = tmpl->path_from_workspace;
      }
    } catch (const std::exception& e) {
      log().warning("Could not embed template: {}", e.what());
    }
  }
  return record;
}

std::vector<document::Book> serialize_plot_books(const FileIds& ids) {
  std::vector<document::Book> books;
  auto bar = services().plot_book_tab_bar.lock();
  if (!bar) {
    log().warning("No plot_book_tab_bar found");
    return books;
  }
  const auto book_tabs = tabs_of(*bar);
  log().info("Serializing {} plot books", book_tabs.size());
  for (std::size_t b = 0; b < book_tabs.size(); ++b) {
    const auto& book_tab = book_tabs[b];
    document::Book book;
    book.name = book_tab->label();
    book.plots.emplace();
    if (const auto* data = book_tab->data<plotting::BookTabData>()) {
      const ImVec4 c = data->book_color;
      book.color = {c.x, c.y, c.z, c.w};
    }
    if (auto plots = plotting::find_tab_bar(*book_tab))
      for (const auto& plot_tab : tabs_of(*plots))
        book.plots->push_back(serialize_plot(*plot_tab, ids, false));
    books.push_back(std::move(book));
    log().debug("Serialized plot book: {}", book_tab->label());
  }
  return books;
}

WorkspaceSnapshot capture_workspace() {
  WorkspaceSnapshot snapshot;
  const auto order = save_order();
  FileIds ids;
  for (std::size_t n = 0; n < order.size(); ++n) {
    ids[order[n].get()] = file_id(n);
    const std::string& folder = order[n]->folder;
    snapshot.files.push_back({n, order[n]->label(), order[n]->model(),
                              folder.empty() ? std::nullopt : std::optional(folder)});
  }
  snapshot.plot_books = serialize_plot_books(ids);
  for (const auto& book : snapshot.plot_books)
    for (const auto& plot : *book.plots)
      for (const auto& cell : plot.grid ? plot.grid->plots : std::vector<document::Cell>{})
        for (const auto& series : cell.series)
          if (!series.file_id) snapshot.series_without_file.push_back(series.label);
  if (const auto* groups = sidebar::group_model())
    snapshot.ui_state["sidebar"] = groups->get_state();
  snapshot.carried = carried();
  return snapshot;
}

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
          if (model.file_path) record.original_path = model.file_path->string();
          if (Json metadata = plain_metadata(model.metadata); !metadata.empty())
            record.file_metadata = std::move(metadata);
          manifest.files.push_back(std::move(record));
          written.entries.push_back({file.model, {target, entry, std::move(columns), rows}});
        } catch (const std::exception& e) {
          log().error("Failed to serialize file {}: {}", file.n, e.what());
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
      zip.add_deflated(std::string(manifest_entry), manifest_text(manifest, created_at_now()));
      zip.close();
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

sidebar::FileModelPtr restore_embedded(const ZipReader& archive, const document::File& record,
                                       const std::filesystem::path& workspace_path) {
  data::Dataset table = decode_dataset(archive.read(record.parquet_path, max_entry_bytes));
  if (!table.contains(data::index_column_name))
    throw WorkspaceError("the stored table has no time column");
  auto model = std::make_shared<sidebar::FileModel>();
  model->df = std::make_shared<const data::Dataset>(std::move(table));
  if (record.original_path)
    model->file_path = sidebar::canonical_file_path(core::path_from_utf8(*record.original_path));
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
sidebar::FileModelPtr restore_from_source(const document::File& record,
                                          const std::optional<std::filesystem::path>& source,
                                          bool allowed) {
  if (!source) {
    const std::string path = record.original_path.value_or("");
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
  auto loaded = sidebar::load_single_file(*source);
  if (loaded.empty()) {
    log().error("Failed to lazy-load {}", source->string());
    throw WorkspaceError("its source file " + source->string() + " could not be read");
  }
  return loaded.front().model;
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

}  // namespace

LoadedWorkspace read_workspace(const std::filesystem::path& path, const ProgressCallback& progress,
                               const AllowOutsideFiles& allow_outside) {
  log().info("Loading workspace from {}", path.string());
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
    const auto bytes = archive->read(std::string(manifest_entry), max_manifest_bytes);
    LoadedWorkspace loaded{
        path,
        parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
        {},
        {}};
    if (const std::size_t tabs = plot_tab_count(loaded.manifest); tabs > max_plot_tabs)
      throw WorkspaceError(fmt::format(
          "the workspace has {} plot tabs in {} books; Trazzo opens workspaces of at most {} tabs",
          core::group_thousands(tabs), core::group_thousands(loaded.manifest.plot_books.size()),
          core::group_thousands(max_plot_tabs)));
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
    for (std::size_t i = 0; i < files.size(); ++i) {
      const document::File& record = files[i];
      report(progress, 0.2 + 0.5 * static_cast<double>(i) / static_cast<double>(files.size()),
             fmt::format("Loading file {}/{}: {}", i + 1, files.size(), record.filename));
      try {
        auto model = record.older_lazy ? restore_from_source(record, sources[i], outside_allowed)
                                       : restore_embedded(*archive, record, path);
        loaded.files.push_back({record, std::move(model)});
      } catch (const std::exception& e) {
        if (!record.older_lazy)
          log().error("Failed to deserialize file {}: {}", record.filename, e.what());
        UnrestoredFile failed{carried_from(*archive, record, path), e.what(), false};
        failed.kept = failed.file.entry || record.older_lazy;
        if (failed.kept) log().info("File {} is kept as it is for the next save", record.filename);
        loaded.unrestored.push_back(std::move(failed));
      }
    }
    report(progress, 0.7, "Reading series...");
    std::map<std::string, sidebar::FileModelPtr> by_id;
    for (const auto& file : loaded.files) by_id.emplace(file.record.id, file.model);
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
  if (auto* groups = sidebar::group_model()) groups->reset();
  sidebar::close_files(sidebar_rows());
  if (auto area = sidebar::selection().file_area()) {
    const auto rest = area->children();
    for (const auto& child : rest) child->remove();
  }
  if (auto bar = services().plot_book_tab_bar.lock())
    for (const auto& book : tabs_of(*bar)) plotting::drop_book(*book);
  sidebar::selection().refresh();
}

void restore_plot(plotting::PlotTab& widget, const document::Tab& plot, const FileRows& files,
                  bool windows_at_once) {
  if (!plot.grid) {
    restore_plot_template(widget, plot);
    return;
  }
  const document::Grid& grid = *plot.grid;
  widget.change_subplot_count(grid.rows, grid.cols);
  widget.subplots().grid =
      plot::SubplotGrid(grid.rows, grid.cols, grid.row_ratios, grid.col_ratios);
  if (grid.time_series_enabled) widget.set_time_series_enabled(*grid.time_series_enabled);
  const auto& cells = widget.plot_list();
  plotting::TabRebuild tab(viewport_dpi());
  for (const document::Cell& record : grid.plots) {
    if (record.index < 0 || static_cast<std::size_t>(record.index) >= cells.size()) {
      log().warning("Plot index {} out of range", record.index);
      continue;
    }
    restore_cell(*cells[static_cast<std::size_t>(record.index)], record, files, tab);
  }
  plotting::force_downsample(widget);
  log().debug("Restored subplot grid: {}x{}", grid.rows, grid.cols);
  restore_plot_template(widget, plot);
  // The windows go back once the rebuilt tab has been laid out.
  std::move(tab).finish(services().plot_book_tab_bar, windows_at_once);
}

namespace {

void check_plot_template(const document::Tab& plot) {
  if (plot.template_block && !plot.template_block->is_null() && !plot.template_block->is_object())
    throw WorkspaceError("The plot's template must be a mapping");
}

}  // namespace

void restore_plot_template(plotting::PlotTab& widget, const document::Tab& plot) {
  check_plot_template(plot);
  if (!plot.template_block || plot.template_block->is_null()) return;
  const Json& block = *plot.template_block;
  const auto data = block.find("data");
  if (data == block.end() || !data->is_object()) return;
  const auto& hooks = services();
  if (!hooks.set_current_template) return;
  try {
    hooks.set_current_template(widget, *data);
    const auto saved_state = block.find("state");
    const Json state =
        saved_state == block.end() || saved_state->is_null() ? Json::object() : *saved_state;
    if (!state.is_object()) throw WorkspaceError("template state must be a mapping");
    auto path = optional_state_text(state, "path");
    // A template file moved or deleted since the save: the tab keeps the name only.
    if (path && !path->empty() && !std::filesystem::exists(core::path_from_utf8(*path)))
      path.reset();
    // A workspace file may point its tabs only at the user's own templates: Save in the
    // template editor writes there.
    if (path && !path->empty() && plot.template_path_from_file &&
        !names_file_inside(core::path_from_utf8(*path), hooks.template_folder
                                                            ? hooks.template_folder()
                                                            : std::filesystem::path())) {
      log().warning(
          "Template path {} is not a file in the template folder: the tab keeps the "
          "template's name only",
          *path);
      path.reset();
    }
    const auto dirty = state.find("is_dirty");
    const bool is_dirty = dirty != state.end() && dirty->is_boolean() && dirty->get<bool>();
    if (hooks.set_template_state)
      hooks.set_template_state(widget, optional_state_text(state, "name"), path, is_dirty,
                               plot.template_path_from_file && path && !path->empty());
  } catch (const std::exception& e) {
    log().warning("Could not rehydrate template: {}", e.what());
  }
}

// The rows of the files a restored tab's series name; a tab rebuilt later takes the rows
// still open then, and a series of a file closed since is kept without its file, as it would
// have been had the tab been rebuilt at once.
class LaterFileRows {
 public:
  explicit LaterFileRows(const FileRows& rows) {
    for (const auto& [id, row] : rows) rows_.emplace(id, row);
  }
  FileRows now() const {
    FileRows rows;
    for (const auto& [id, weak] : rows_) {
      auto row = weak.lock();
      rows.emplace(id, row && row->parent() ? std::move(row) : nullptr);
    }
    return rows;
  }

 private:
  std::map<std::string, std::weak_ptr<sidebar::FileWidget>> rows_;
};

namespace {

// Removes the book's plot tabs (its default one), for the saved ones to take their place.
void remove_plot_tabs(gui::TabBar& bar) {
  for (const auto& tab : tabs_of(bar)) tab->remove();
}

// Adds one plot tab at the end of the book; its record is rebuilt into it when its cells are
// made (the tab is first shown or asked for them). A tab that fails is logged and left out
// (null).
std::shared_ptr<plotting::PlotTab> add_restored_plot_tab(
    gui::Tab& book, gui::TabBar& bar, const document::Tab& plot,
    const std::shared_ptr<const LaterFileRows>& files) {
  const auto* data = book.data<plotting::BookTabData>();
  try {
    // What the rebuild would refuse is refused now, while the load can still say so.
    check_plot_template(plot);
    // A workspace being restored shows no overlays yet.
    auto widget = plotting::add_subplot(
        bar, plot.name, data ? std::optional(data->book_color) : std::nullopt,
        data ? std::optional(data->color_index) : std::nullopt, plotting::OtherOverlays::keep);
    widget->defer_until_built([plot, files](plotting::PlotTab& tab, bool drawn) {
      // Rebuilding what was loaded is no change to the workspace.
      const auto unchanged = core::workspace_state().suppress();
      // A tab rebuilt for a save or a command has its floating windows back before it is read.
      restore_plot(tab, plot, files->now(), !drawn);
    });
    log().debug("Created plot: {}", plot.name);
    return widget;
  } catch (const std::exception& e) {
    log().error("Failed to create plot {}: {}", plot.name, e.what());
    return nullptr;
  }
}

// The series of a loaded tab whose file the load could not restore stay with that file, and
// with the cell they were plotted in, for the next save to write back.
void carry_unrestored_series(const plotting::PlotTab& widget, const document::Tab& plot) {
  auto& files = carried();
  if (files.empty() || !plot.grid) return;
  for (const document::Cell& record : plot.grid->plots) {
    if (record.index < 0) continue;
    for (const document::Series& series : record.series) {
      if (series.orphaned || !series.file_id) continue;
      const auto file = std::find_if(files.begin(), files.end(), [&](const CarriedFile& f) {
        const auto id = f.record.find("id");
        return id != f.record.end() && id->is_string() && *id == *series.file_id;
      });
      if (file == files.end()) continue;
      // Only a tab holding such series makes its cells now.
      const auto& cells = widget.plot_list();
      if (static_cast<std::size_t>(record.index) >= cells.size()) continue;
      document::Series kept = series;
      kept.cached.reset();
      file->series.push_back({cells[static_cast<std::size_t>(record.index)], std::move(kept)});
    }
  }
}

}  // namespace

void restore_plot_tabs(gui::Tab& book, const std::vector<document::Tab>& plots,
                       const FileRows& files) {
  auto bar = plotting::find_tab_bar(book);
  if (!bar) return;
  remove_plot_tabs(*bar);
  const auto rows = std::make_shared<const LaterFileRows>(files);
  for (const document::Tab& plot : plots) add_restored_plot_tab(book, *bar, plot, rows);
}

namespace {

// The saved groups and colours apply once every file is back; without them the selection is
// only mirrored again.
void restore_sidebar_view(const Json& ui_state) {
  auto* groups = sidebar::group_model();
  if (!groups) return;
  const auto saved = ui_state.is_object() ? ui_state.find("sidebar") : ui_state.end();
  if (saved != ui_state.end() && saved->is_object() && !saved->empty())
    groups->apply_state(*saved);
  else
    sidebar::selection().refresh();
}

}  // namespace

bool WorkspaceApply::step(double budget_seconds, const ProgressCallback& progress) {
  const double end = core::monotonic_seconds() + budget_seconds;
  if (!started_) {
    started_ = true;
    report(progress, 0.75, "Clearing current workspace...");
    clear_workspace();
    report(progress, 0.78, "Restoring UI settings...");
    FileRows rows;
    if (auto area = sidebar::selection().file_area()) {
      for (const auto& file : loaded_.files) {
        auto row = area->add<sidebar::FileWidget>(file.record.filename, file.model);
        row->folder = file.record.folder.value_or("");
        if (!file.record.id.empty()) rows.emplace(file.record.id, row);
        log().debug("Loaded file: {}", file.record.filename);
      }
    }
    rows_ = std::make_shared<const LaterFileRows>(rows);
    std::vector<CarriedFile> kept;
    for (const auto& file : loaded_.unrestored)
      if (file.kept) kept.push_back(file.file);
    carry_files(std::move(kept));
    report(progress, 0.8, "Restoring plots...");
    bar_ = services().plot_book_tab_bar.lock();
    log().info("Deserializing {} plot books", loaded_.manifest.plot_books.size());
  }
  const auto& books = loaded_.manifest.plot_books;
  for (bool worked = false; bar_ && next_book_ < books.size(); worked = true) {
    if (worked && core::monotonic_seconds() >= end) {
      report(progress,
             0.8 + 0.1 * static_cast<double>(next_book_) / static_cast<double>(books.size()),
             fmt::format("Restoring plot book {}/{}...", next_book_ + 1, books.size()));
      return false;
    }
    const document::Book& book = books[next_book_];
    try {
      if (!book_) {
        book_ = plotting::add_plot_book(*bar_, book.name, plotting::OtherOverlays::keep);
        plot_bar_ = plotting::find_tab_bar(*book_);
        next_plot_ = 0;
        if (book.plots && plot_bar_) remove_plot_tabs(*plot_bar_);
      }
      if (book.plots && plot_bar_ && next_plot_ < book.plots->size()) {
        const document::Tab& plot = (*book.plots)[next_plot_++];
        if (const auto widget = add_restored_plot_tab(*book_, *plot_bar_, plot, rows_))
          carry_unrestored_series(*widget, plot);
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
    plot_bar_.reset();
    ++next_book_;
  }
  report(progress, 0.9, "Finalizing...");
  restore_sidebar_view(loaded_.manifest.ui_state);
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
