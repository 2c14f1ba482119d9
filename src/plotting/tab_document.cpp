#include "plotting/tab_document.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/logging.hpp"
#include "core/utf8_path.hpp"
#include "core/workspace_state.hpp"
#include "document/codec.hpp"
#include "document/model.hpp"
#include "gui/toasts.hpp"
#include "plot/subplots.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/cell_records.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/template_marks.hpp"
#include "plotting/transforms/transform_manager.hpp"
#include "plotting/view_state.hpp"

namespace trazzo::plotting {

static_assert(document::max_grid_rows == plot::kMaxSubplotRows &&
                  document::max_grid_cols == plot::kMaxSubplotCols,
              "a workspace file holds the grids a plot tab can show");

namespace {

const core::Logger& log() {
  static const core::Logger logger = core::get_logger("WORKSPACE_IO");
  return logger;
}

const TabDocumentServices& services() { return core::app().services<TabDocumentServices>(); }

// How long the rebuild of a tab first drawn runs before that frame is shown; what is left goes
// on in steps between the frames that follow.
constexpr double first_restore_step_seconds = 0.025;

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
  if (!it->is_string())
    throw std::invalid_argument(fmt::format("template state {} must be text", key));
  return it->get<std::string>();
}

// Tells the user which records of a rebuilt tab are kept without being shown as saved.
void report_not_rebuilt(const PlotTab& tab, const std::vector<std::string>& records) {
  if (records.empty()) return;
  std::string list;
  for (const auto& record : records) list += (list.empty() ? "" : "; ") + record;
  const std::string name = live_document().tab(tab.record_uid()).name;
  log().warning("Records of tab {} kept without being shown: {}", name, list);
  gui::show_warning_notification(fmt::format(
      "Some records of tab \"{}\" could not be shown as saved; saving the workspace keeps them: "
      "{}",
      name, list));
}

}  // namespace

float viewport_dpi() {
  const auto& dpi = services().dpi;
  const float value = dpi ? dpi() : 1.0f;
  return value > 0 ? value : 1.0f;
}

// ---- capture -------------------------------------------------------------------

std::shared_ptr<gui::Item> file_row_of(document::Id file) {
  const auto& row_of_record = services().file_row;
  return file && row_of_record ? row_of_record(file) : nullptr;
}

std::vector<document::Id> file_rows_in_plots() {
  // The uids first: reading a tab can complete its record, which edits the document.
  std::vector<document::Id> tabs;
  for (const document::Book& book : live_document().document().plot_books)
    if (book.plots)
      for (const document::Tab& tab : *book.plots) tabs.push_back(tab.uid);
  std::vector<document::Id> files;
  std::set<document::Id> seen;
  for (const document::Id tab : tabs) {
    const document::Tab held = held_tab_record(tab);
    if (!held.grid) continue;
    for (const document::Cell& cell : held.grid->plots)
      for (const document::Series& series : cell.series)
        if (series.file && seen.insert(series.file).second) files.push_back(series.file);
  }
  return files;
}

std::optional<document::Tab> waiting_tab_record(document::Id tab) {
  const PlotTab* widget = bound_tab(tab);
  const WaitingTabRecord* waiting = widget ? widget->waiting_record() : nullptr;
  if (!waiting) return std::nullopt;
  // The files it names by the uids of their records; one closed since, by none.
  document::Tab record = document::tab_as_loaded(waiting->record, files_now(*waiting->files));
  const document::Tab& held = live_document().tab(tab);
  record.name = held.name;
  record.uid = held.uid;
  if (!record.grid || !held.grid) return record;
  // What the rebuild makes of the record before an item draws it: the grid the tab shows, each
  // series' record as the document keeps it, each markup record as its kind writes it.
  document::Grid& grid = *record.grid;
  grid.rows = held.grid->rows;
  grid.cols = held.grid->cols;
  grid.row_ratios = held.grid->row_ratios;
  grid.col_ratios = held.grid->col_ratios;
  grid.time_series_enabled = held.grid->time_series_enabled;
  for (document::Cell& cell : grid.plots) {
    for (document::Series& series : cell.series) {
      document::Series kept = rebuilt_series_record(series, series.file);
      kept.label = series_label(kept);
      kept.metadata = std::move(series.metadata);  // no item draws it: as read
      series = std::move(kept);
    }
    document::Cell rebuilt = cell;
    rebuilt.markup.clear();
    for (const document::Markup& markup : cell.markup) {
      try {
        rebuilt.markup.push_back(normalised_markup(markup, rebuilt));
      } catch (const std::exception&) {
        // A record the rebuild cannot show stays as read (it says why when the tab is shown).
        document::Markup kept = markup;
        if (kept.as_read.is_null()) kept.as_read = document::to_json(markup);
        rebuilt.markup.push_back(std::move(kept));
      }
    }
    cell.markup = std::move(rebuilt.markup);
  }
  return record;
}

document::Tab held_tab_record(document::Id tab) {
  if (auto waiting = waiting_tab_record(tab)) return std::move(*waiting);
  complete_tab_record(tab);
  return live_document().tab(tab);
}

document::ShownSeries shown_series(const document::Series& record, const TabCapture& how) {
  document::ShownSeries shown;
  shown.label = series_label(record);
  // The samples, and the metadata of the table they came from, are the draw cache's; a record
  // no item draws is written without them.
  const auto data = series_draw_data(record.uid);
  if (!data) return shown;
  if (data->metadata) shown.metadata = data->metadata->to_json();
  if (how.include_cached_arrays) shown.cached = data->shallow_copy();
  return shown;
}

document::SaveInputs save_inputs(const TabCapture& how) {
  document::SaveInputs inputs;
  inputs.file_id = how.file_id;
  for (const auto& fresh : {new_cell_record(0), made_cell_record(0)})
    inputs.new_cells.push_back(document::saved_cell(fresh, 0, inputs));
  return inputs;
}

namespace {

// What the views of a tab's series show, into `inputs`.
void add_shown_series(const document::Tab& tab, const TabCapture& how,
                      document::SaveInputs& inputs) {
  if (!tab.grid) return;
  for (const document::Cell& cell : tab.grid->plots)
    for (const document::Series& series : cell.series)
      inputs.shown.emplace(series.uid, shown_series(series, how));
}

// Makes a tab's cells, a tab restored lazily setting its grid then, and stores their views.
void store_tab_views(document::Id tab) {
  complete_tab_record(tab);
  if (const PlotTab* widget = bound_tab(tab)) store_view_state(*widget);
}

}  // namespace

document::SaveInputs store_views_for_save(const TabCapture& how) {
  std::vector<document::Id> tabs;
  for (const document::Book& book : live_document().document().plot_books) {
    // The colour as the book shows it now (view_state.hpp).
    if (const auto item = bound_book(book.uid)) store_book_color(*item);
    if (book.plots)
      for (const document::Tab& tab : *book.plots) tabs.push_back(tab.uid);
  }
  document::SaveInputs inputs = save_inputs(how);
  for (const document::Id tab : tabs) {
    if (auto waiting = waiting_tab_record(tab))
      inputs.waiting_tabs.emplace(tab, std::move(*waiting));
    else if (const PlotTab* widget = bound_tab(tab); widget && widget->cells_built())
      store_tab_views(tab);
  }
  for (const document::Book& book : live_document().document().plot_books)
    if (book.plots)
      for (const document::Tab& tab : *book.plots)
        if (!inputs.waiting_tabs.contains(tab.uid)) add_shown_series(tab, how, inputs);
  return inputs;
}

std::vector<document::Book> capture_books(const TabCapture& how) {
  const document::SaveInputs inputs = store_views_for_save(how);
  return document::saved_books(live_document(), inputs);
}

document::Tab capture_tab(const gui::Tab& plot_tab, const TabCapture& how) {
  const auto widget = subplot_of(plot_tab);
  if (!widget) {
    log().warning("Could not find Subplots widget for plot: {}", plot_tab.label());
    document::Tab record;
    record.name = plot_tab.label();
    return record;
  }
  store_tab_views(widget->record_uid());
  const document::Tab& held = live_document().tab(widget->record_uid());
  document::SaveInputs inputs = save_inputs(how);
  add_shown_series(held, how, inputs);
  return document::saved_tab(held, inputs);
}

// ---- rebuild -------------------------------------------------------------------

FileUids files_now(const FileUids& files) {
  const auto& model = live_document();
  FileUids open;
  for (const auto& [id, uid] : files) open.emplace(id, model.holds_file(uid) ? uid : 0);
  return open;
}

namespace {

// What a load's series record draws: its column's source, shared by every record of that
// column and built into a pyramid only when an item first draws it (draw_cache.hpp). A column
// the table lacks, or one that is not numbers, gives none.
SeriesDrawDataPtr series_data(const document::Series& saved, const data::DatasetPtr& table,
                              const data::DatasetMetadata& file_metadata) {
  const std::string column = saved.column.value_or("");
  if (!table || column.empty() || !table->contains(column)) {
    log().warning("Column {} not found in dataframe", column.empty() ? "None" : column);
    return nullptr;
  }
  // Read now what drawing reads later, so that a column of other values fails the load's read.
  table->column(data::index_column_name).float64();
  if (const data::Column& y = table->column(column); y.type() != data::DataType::Float32)
    y.float64();
  return column_draw_source(table, column, file_metadata);
}

}  // namespace

void read_series_data(document::Series& record, const data::DatasetPtr& table,
                      const data::DatasetMetadata& file_metadata) {
  record.cached = series_data(record, table, file_metadata);
  if (!record.cached) return;
  record.use_timestamp.reset();
  record.datetime_offset = record.datetime_offset.value_or(0.0);
}

document::Series rebuilt_series_record(const document::Series& saved, document::Id file) {
  // The record as read, a field added to it kept with the rest; the live document holds the name
  // falling back to the column, all six factors, the file by its record's uid, and nothing that
  // only the file or the load holds.
  document::Series record = saved;
  record.uid = document::new_id();
  if (record.column && record.column->empty()) record.column.reset();
  const std::string name = saved.display_name.value_or(saved.column.value_or(""));
  record.display_name = name.empty() ? std::nullopt : std::optional(name);
  record.transforms = saved.transforms.value_or(TransformValues{});
  record.transforms_as_read = nullptr;
  record.file = file;
  record.file_id.reset();
  record.orphaned = false;
  record.metadata.reset();  // the draw data's
  record.cached.reset();
  record.carried_file.reset();
  record.unshown.reset();
  record.as_read = nullptr;
  return record;
}

document::Id rebuild_series(PlotCell& cell, const document::Series& saved, const FileUids& files) {
  if (!document::shown_by_rebuild(saved, files)) {
    if (saved.orphaned)
      log().warning("Orphaned series missing cached arrays, skipping");
    else
      log().warning("File reference {} not found", saved.file_id.value_or("None"));
    return 0;
  }
  if (!saved.cached) return 0;  // a missing column was reported when the data was read
  document::Series record =
      rebuilt_series_record(saved, saved.orphaned ? 0 : files.at(*saved.file_id));
  // Each rebuilt item owns its data, which draws as the record says.
  const auto data = draw_data_for_item(saved);
  auto item = make_record_line(cell, record, data);
  const bool identity = record.transforms.value_or(TransformValues{}).is_identity();
  const document::Id uid = add_drawn_series(cell, item, std::move(record));
  settle_plot_line(cell, *item);
  if (identity && cell.plot_tab().time_series_enabled())
    log().debug("Applied timestamp offset to series {} during workspace load", saved.label);
  const auto pyramid = data->pyramid();
  log().debug("Recreated series: {} with {} pyramid levels", saved.label,
              pyramid ? pyramid->levels.size() : 0);
  return uid;
}

namespace {

// Keeps a series record the load could not show in the cell's record, at its place among the
// cell's series, and names it in the load's warning.
void keep_unshown_series(PlotCell& cell, const document::Cell& record, std::size_t index,
                         const FileUids& files, TabRebuild& tab) {
  document::Series kept = record.series[index];
  kept.uid = document::new_id();
  kept.cached.reset();
  kept.file = 0;
  // Its file, when it names one that is open: a save then names it by its new id.
  if (kept.file_id)
    if (const auto it = files.find(*kept.file_id); it != files.end()) kept.file = it->second;
  const std::string what = fmt::format("series {} '{}' ({})", index + 1, kept.label, *kept.unshown);
  log().warning("Series record kept without being shown: {}", what);
  tab.not_rebuilt(record.index, what);
  live_document().keep_unshown_series(cell.record_uid(), {index, std::move(kept)});
}

// Puts series `index` of a cell record back on `cell`, or logs why it cannot.
void rebuild_series_at(PlotCell& cell, const document::Cell& record, std::size_t index,
                       const FileUids& files, TabRebuild& tab) {
  if (record.series[index].unshown) {
    keep_unshown_series(cell, record, index, files, tab);
    return;
  }
  try {
    if (const document::Id uid = rebuild_series(cell, record.series[index], files))
      tab.series_rebuilt(record.index, index, uid);
  } catch (const std::exception& e) {
    log().error("Failed to recreate series: {}", e.what());
  }
}

// What follows a cell's series: the view, the texts, the legend, then the records of the
// cell's codecs.
void finish_cell(PlotCell& cell, const document::Cell& record, TabRebuild& tab) {
  auto& state = cell.plot_state();
  if (!record.axis_limits && !record.series.empty()) {
    // No saved view: the X axis shows the data.
    plot::DataExtent extent;
    for (const auto& item : plot_lines(cell))
      if (const auto data = draw_data_of(*item)) {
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
    cell.set_axis_label(document::Axis::y1, *record.y_axis_label);
  if (record.y_axis2_label && !record.y_axis2_label->empty())
    cell.set_axis_label(document::Axis::y2, *record.y_axis2_label);
  if (record.title && !record.title->empty()) cell.set_title(*record.title);
  if (record.legend) {
    const document::Legend& l = *record.legend;
    cell.set_legend_options({l.location, l.outside, l.horizontal, l.sorted});
    cell.set_legend_visible(l.visible);
  }
  for (const auto& codec : cell_record_codecs()) codec.load(cell, record, tab);
}

// Rebuilds a cell's series from `next` on, then the rest of the cell (true); or stops once
// `until` (monotonic seconds) has passed after a series was rebuilt (false), `next` naming the
// series to go on with.
bool rebuild_cell(PlotCell& cell, const document::Cell& record, std::size_t& next,
                  const FileUids& files, TabRebuild& tab, double until) {
  for (; next < record.series.size(); ++next) {
    if (next > 0 && core::monotonic_seconds() >= until) return false;
    rebuild_series_at(cell, record, next, files, tab);
  }
  finish_cell(cell, record, tab);
  return true;
}

// The rebuild of one tab, in steps: the grid and the template first, then each cell's series,
// then the rest of that cell, and what follows the whole tab last. A tab of a few series is
// rebuilt in one step; one of tens of thousands takes many, and the window answers between
// them.
class TabRestore {
 public:
  TabRestore(document::Tab record, FileUids files, bool windows_at_once)
      : record_(std::move(record)), files_(std::move(files)), windows_at_once_(windows_at_once) {}

  // Rebuilds until the tab is whole (true) or `until` (monotonic seconds) has passed after a
  // series was rebuilt (false).
  bool step(PlotTab& tab, double until);

 private:
  void start(PlotTab& tab);

  document::Tab record_;
  // Read again at each step: a file closed between two steps leaves its series without it, as
  // it would a tab rebuilt after the file was closed.
  FileUids files_;
  bool windows_at_once_;
  bool started_ = false;
  bool template_modified_ = false;  // the mark of the template as saved
  std::size_t next_cell_ = 0;
  std::size_t next_series_ = 0;
  TabRebuild rebuild_{viewport_dpi()};
};

void TabRestore::start(PlotTab& tab) {
  const document::Grid& grid = *record_.grid;
  tab.change_subplot_count(grid.rows, grid.cols);
  // The grid keeps what it can of ratios a file holds (a count of its own, a bad ratio).
  const plot::SubplotGrid shown(grid.rows, grid.cols, grid.row_ratios, grid.col_ratios);
  tab.set_grid_ratios(shown.row_ratios(), shown.col_ratios());
  if (grid.time_series_enabled) tab.set_time_series_enabled(*grid.time_series_enabled);
  // The template goes into the tab's record before the cells' content; the grid set above
  // marks a template in use modified, not the one read.
  template_modified_ = rebuild_tab_template(tab, record_);
}

bool TabRestore::step(PlotTab& tab, double until) {
  const TemplateMarksHeld held(tab.record_uid());
  if (!record_.grid) {
    rebuild_tab_template(tab, record_);
    return true;
  }
  if (!started_) {
    started_ = true;
    start(tab);
  }
  const auto& cells = tab.plot_list();
  const auto& records = record_.grid->plots;
  const FileUids files = files_now(files_);
  const transforms::TransformManager::ManySeriesAdded adding(tab.transform_manager());
  for (; next_cell_ < records.size(); ++next_cell_, next_series_ = 0) {
    const document::Cell& record = records[next_cell_];
    if (record.index < 0 || static_cast<std::size_t>(record.index) >= cells.size()) {
      log().warning("Plot index {} out of range", record.index);
      continue;
    }
    PlotCell& cell = *cells[static_cast<std::size_t>(record.index)];
    if (!rebuild_cell(cell, record, next_series_, files, rebuild_, until)) return false;
  }
  // Rebuilding what was saved changes nothing the template holds: its mark stays as saved, and
  // a tab saved without a template has a new tab's, unmarked.
  auto& model = live_document();
  if (document::template_modified(model.tab(tab.record_uid())) != template_modified_)
    model.set_template_modified(tab.record_uid(), template_modified_);
  force_downsample(tab);
  log().debug("Restored subplot grid: {}x{}", record_.grid->rows, record_.grid->cols);
  report_not_rebuilt(tab, rebuild_.not_rebuilt());
  // The windows go back once the rebuilt tab has been laid out.
  std::move(rebuild_).finish(services().plot_book_tab_bar, windows_at_once_);
  return true;
}

}  // namespace

document::Tab restored_tab_record(const document::Tab& saved, std::string name) {
  document::Tab record = new_tab_record(std::move(name));
  if (!saved.grid) return record;
  const document::Grid& from = *saved.grid;
  document::Grid& grid = *record.grid;
  // The grid keeps what it can of a size and ratios a file holds (a count of its own, a bad
  // ratio).
  const plot::SubplotGrid shown(from.rows, from.cols, from.row_ratios, from.col_ratios);
  grid.rows = shown.rows();
  grid.cols = shown.cols();
  grid.row_ratios = shown.row_ratios();
  grid.col_ratios = shown.col_ratios();
  if (from.time_series_enabled) grid.time_series_enabled = from.time_series_enabled;
  grid.unshown_cells = from.unshown_cells;
  // What rebuild_cell writes of a cell's layout: its texts that are not empty, its legend.
  for (const document::Cell& cell : from.plots) {
    if (cell.index < 0 || cell.index >= kCellCount) continue;
    document::Cell& to = grid.plots[static_cast<std::size_t>(cell.index)];
    if (cell.y_axis_label && !cell.y_axis_label->empty()) to.y_axis_label = cell.y_axis_label;
    if (cell.y_axis2_label && !cell.y_axis2_label->empty()) to.y_axis2_label = cell.y_axis2_label;
    if (cell.title && !cell.title->empty()) to.title = cell.title;
    if (cell.legend) to.legend = cell.legend;
    to.written_before = cell.written_before;
  }
  return record;
}

void rebuild_tab(PlotTab& tab, const document::Tab& record, const FileUids& files,
                 bool windows_at_once) {
  TabRestore(record, files, windows_at_once).step(tab, std::numeric_limits<double>::infinity());
}

bool rebuild_tab_template(PlotTab& tab, const document::Tab& record) {
  if (!record.template_block || record.template_block->is_null()) return false;
  const Json& block = *record.template_block;
  // A block that is no mapping costs the tab its template, never the tab.
  if (!block.is_object()) {
    log().warning("Could not rehydrate template: the plot's template must be a mapping");
    return false;
  }
  const auto data = block.find("data");
  if (data == block.end() || !data->is_object()) return false;
  const auto& hooks = services();
  if (!hooks.restore_template) return false;
  // A bad state leaves the template set, with no name, path or mark.
  TabTemplateState saved;
  try {
    const auto saved_state = block.find("state");
    const Json state =
        saved_state == block.end() || saved_state->is_null() ? Json::object() : *saved_state;
    if (!state.is_object()) throw std::invalid_argument("template state must be a mapping");
    auto path = optional_state_text(state, "path");
    // A template file moved or deleted since the save: the tab keeps the name only.
    if (path && !path->empty() && !std::filesystem::exists(core::path_from_utf8(*path)))
      path.reset();
    // A workspace file may point its tabs only at the user's own templates: Save in the
    // template editor writes there.
    if (path && !path->empty() && record.template_path_from_file &&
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
    saved.is_dirty = dirty != state.end() && dirty->is_boolean() && dirty->get<bool>();
    saved.name = optional_state_text(state, "name");
    saved.path_from_workspace = record.template_path_from_file && path && !path->empty();
    saved.path = std::move(path);
  } catch (const std::exception& e) {
    log().warning("Could not rehydrate template: {}", e.what());
    saved = {};
  }
  try {
    hooks.restore_template(tab, *data, saved);
  } catch (const std::exception& e) {
    log().warning("Could not rehydrate template: {}", e.what());
  }
  return saved.is_dirty;
}

void remove_plot_tabs(gui::TabBar& bar) {
  for (const auto& tab : plot_tabs_in_bar(bar)) tab->remove();
}

std::shared_ptr<PlotTab> add_rebuilt_tab(gui::Tab& book, gui::TabBar& bar,
                                         const document::Tab& record,
                                         const std::shared_ptr<const FileUids>& files) {
  const auto* data = book.data<BookTabData>();
  try {
    // A workspace being restored shows no overlays yet.
    auto widget =
        add_plot_tab(bar, restored_tab_record(record, record.name),
                     data ? std::optional(data->book_color) : std::nullopt,
                     data ? std::optional(data->color_index) : std::nullopt, OtherOverlays::keep);
    auto waiting = std::make_shared<const WaitingTabRecord>(WaitingTabRecord{record, files});
    widget->wait_with_record(waiting);
    widget->defer_until_built([waiting](PlotTab& tab, bool drawn) {
      // Rebuilding what was loaded is no change to the workspace.
      const auto unchanged = core::workspace_state().suppress();
      // A tab rebuilt for a save or a command has its floating windows back before it is read,
      // and is rebuilt whole at once; a tab being drawn is rebuilt a frame's worth at a time.
      auto restore = std::make_shared<TabRestore>(waiting->record, *waiting->files, !drawn);
      const double until = drawn ? core::monotonic_seconds() + first_restore_step_seconds
                                 : std::numeric_limits<double>::infinity();
      if (restore->step(tab, until)) return;
      tab.continue_restoring([restore](PlotTab& shown, double step_until) {
        const auto still_unchanged = core::workspace_state().suppress();
        return restore->step(shown, step_until);
      });
    });
    log().debug("Created plot: {}", record.name);
    return widget;
  } catch (const std::exception& e) {
    log().error("Failed to create plot {}: {}", record.name, e.what());
    return nullptr;
  }
}

void rebuild_book_tabs(gui::Tab& book, const std::vector<document::Tab>& records,
                       const FileUids& files) {
  auto bar = plot_tab_bar_of(book);
  if (!bar) return;
  remove_plot_tabs(*bar);
  const auto uids = std::make_shared<const FileUids>(files);
  for (const document::Tab& record : records) add_rebuilt_tab(book, *bar, record, uids);
}

}  // namespace trazzo::plotting
