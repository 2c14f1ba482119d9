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
#include "plotting/analysis_module_host_io.hpp"
#include "plotting/annotations/annotation_io.hpp"
#include "plotting/bands/band_io.hpp"
#include "plotting/cell_records.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_books.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/draw_cache.hpp"
#include "plotting/series/draw_data.hpp"
#include "plotting/series/series_items.hpp"
#include "plotting/series_reactions.hpp"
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

std::vector<document::Id> file_rows_in_plots() {
  std::vector<document::Id> files;
  std::set<document::Id> seen;
  for (const document::Book& book : live_document().document().plot_books)
    if (book.plots)
      for (const document::Tab& tab : *book.plots)
        if (tab.grid)
          for (const document::Cell& cell : tab.grid->plots)
            for (const document::Series& series : cell.series)
              if (series.file && seen.insert(series.file).second) files.push_back(series.file);
  return files;
}

document::ShownSeries shown_series(const document::Series& record, const TabCapture& how) {
  document::ShownSeries shown;
  // The samples, and the metadata of the table they came from, are the draw cache's; a record
  // no item draws is written with its metadata as read, and copied with its column's source.
  const auto data = series_draw_data(record.uid);
  if (!data) {
    shown.metadata = record.metadata;
    if (how.include_cached_arrays) shown.cached = record.cached;
    return shown;
  }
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

// Finishes the rebuild of a tab whose cells are made and stores their views; a tab whose cells
// were never made holds nothing its views would add.
void store_tab_views(document::Id tab) {
  const PlotTab* widget = bound_tab(tab);
  if (!widget || !widget->cells_built()) return;
  complete_tab_record(tab);
  store_view_state(*widget, viewport_dpi());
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
  for (const document::Id tab : tabs) store_tab_views(tab);
  document::SaveInputs inputs = save_inputs(how);
  for (const document::Book& book : live_document().document().plot_books)
    if (book.plots)
      for (const document::Tab& tab : *book.plots) add_shown_series(tab, how, inputs);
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
}

document::Series rebuilt_series_record(document::Series saved, document::Id file) {
  // The record as read, a field added to it kept with the rest (its factors and offset as the
  // file holds them: none where the file holds none); the live document holds the file by its
  // record's uid, and nothing that only the file or the load holds.
  document::Series record = std::move(saved);
  record.uid = document::new_id();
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

namespace {

// The live record of each series of a loaded cell (`read`, as tab_as_loaded gives it, which left
// out those no rebuild shows; taken from it), holding its column's shared source and its metadata
// as read until an item draws it; and by the place of each series of `saved`, the cell as the
// file holds it, the uid of the live record that holds it (0 for none).
std::vector<document::Id> hold_series(const document::Cell& saved, document::Cell& read,
                                      const FileUids& files, document::Cell& held) {
  std::vector<document::Id> at_place(saved.series.size(), 0);
  std::size_t next = 0;
  held.series.reserve(read.series.size());
  for (std::size_t place = 0; place < saved.series.size(); ++place) {
    const document::Series& series = saved.series[place];
    if (series.unshown || !document::shown_by_rebuild(series, files)) continue;
    document::Series& loaded = read.series.at(next++);
    auto cached = std::move(loaded.cached);
    auto metadata = std::move(loaded.metadata);
    const document::Id file = loaded.file;
    document::Series record = rebuilt_series_record(std::move(loaded), file);
    record.cached = std::move(cached);
    record.metadata = std::move(metadata);
    at_place[place] = record.uid;
    held.series.push_back(std::move(record));
  }
  read.series.clear();
  held.unshown_series = std::move(read.unshown_series);
  for (document::UnshownSeries& kept : held.unshown_series) {
    kept.record.uid = document::new_id();
    kept.record.cached.reset();
  }
  return at_place;
}

// The view of a cell once its series are shown: the saved X and Y ranges, else the X axis on
// the data.
void show_cell_view(PlotCell& cell, const document::Cell& record) {
  auto& state = cell.plot_state();
  if (!record.axis_limits) {
    plot::DataExtent extent;
    for (const auto& item : plot_lines(cell))
      if (const auto data = draw_data_of(*item)) {
        extent.add(data->data_xmin);
        extent.add(data->data_xmax);
      }
    if (!extent.empty()) cell.fit_axis(plot::AxisSlot::X1, extent);
    return;
  }
  const document::AxisLimits a = *record.axis_limits;
  state.axis(plot::AxisSlot::X1).set_range(a.x_min, a.x_max);
  state.axis(plot::AxisSlot::Y1).set_range(a.y_min, a.y_max);
  if (a.y2) {
    // Saved only while the second axis was on.
    auto& y2 = state.axis(plot::AxisSlot::Y2);
    y2.enabled = true;
    y2.set_range(a.y2->first, a.y2->second);
  }
}

// What follows a cell's series: the view, the records kept without being shown, then the items
// of the cell's codecs. The cell shows its texts and legend from its record since it was made.
void finish_cell(PlotCell& cell, TabRebuild& tab) {
  const document::Cell& record = live_document().cell(cell.record_uid());
  // The series take the colours of their places, as series added to a cell do.
  if (!record.series.empty()) recolour_series(cell);
  show_cell_view(cell, record);
  for (const document::UnshownSeries& kept : record.unshown_series) {
    const std::string what = fmt::format("series {} '{}' ({})", kept.place + 1, kept.record.label,
                                         kept.record.unshown.value_or(""));
    log().warning("Series record kept without being shown: {}", what);
    tab.not_rebuilt(record.index, what);
  }
  for (const auto& codec : cell_record_codecs()) codec.show(cell, tab);
}

// Makes the item of one held series record, or logs why it cannot.
void show_series(PlotCell& cell, document::Id uid) {
  try {
    if (!show_held_series(cell, uid)) return;
  } catch (const std::exception& e) {
    log().error("Failed to recreate series: {}", e.what());
    return;
  }
  if (cell.plot_tab().time_series_enabled())
    log().debug("Applied timestamp offset to series {} during workspace load", uid);
}

// The items of a loaded tab's record (a workspace's, a copy's), made once its cells are, in
// steps: the grid and the template first, then each cell's series, then the rest of that cell,
// and what follows the whole tab last. A tab of a few series is shown in one step; one of tens of
// thousands takes many, and the window answers between them. The records are the live
// document's: a step reads them anew, and shows what they hold then.
class TabRestore {
 public:
  explicit TabRestore(const document::Tab& held) {
    template_.template_block = held.template_block;
    template_.template_path_from_file = held.template_path_from_file;
    if (held.grid)
      for (const document::Cell& cell : held.grid->plots) {
        std::vector<document::Id>& uids = series_.emplace_back();
        for (const document::Series& series : cell.series) uids.push_back(series.uid);
      }
  }

  // Shows until the tab is whole (true) or `until` (monotonic seconds) has passed after a
  // series was shown (false).
  bool step(PlotTab& tab, double until, bool windows_at_once);

 private:
  void start(PlotTab& tab);
  // Puts the saved mark back on the record unless an edit between two steps changed it: the
  // user's mark stands.
  void keep_saved_mark(document::Id tab);

  document::Tab template_;  // the held template block, read once the grid is shown
  std::vector<std::vector<document::Id>> series_;  // the held series of each cell
  bool started_ = false;
  bool template_modified_ = false;  // the mark of the template as saved
  bool mark_edited_ = false;        // an edit between two steps changed the mark
  std::size_t next_cell_ = 0;
  std::size_t next_series_ = 0;
  TabRebuild rebuild_{viewport_dpi()};
};

void TabRestore::start(PlotTab& tab) {
  const document::Grid grid = *live_document().tab(tab.record_uid()).grid;
  // The grid as held, shown before the template so that showing it marks the template read
  // modified no more than the file did.
  tab.change_subplot_count(grid.rows, grid.cols);
  if (!grid.row_ratios.empty() && !grid.col_ratios.empty())
    tab.set_grid_ratios(grid.row_ratios, grid.col_ratios);
  if (grid.time_series_enabled) tab.set_time_series_enabled(*grid.time_series_enabled);
  // The template goes into the tab's record before the cells' content.
  template_modified_ = rebuild_tab_template(tab, template_);
}

void TabRestore::keep_saved_mark(document::Id tab) {
  auto& model = live_document();
  if (mark_edited_ || document::template_modified(model.tab(tab)) == template_modified_) return;
  model.set_template_modified(tab, template_modified_);
}

bool TabRestore::step(PlotTab& tab, double until, bool windows_at_once) {
  const TemplateMarksHeld held(tab.record_uid());
  auto& model = live_document();
  if (!started_) {
    started_ = true;
    start(tab);
  } else if (document::template_modified(model.tab(tab.record_uid())) != template_modified_) {
    mark_edited_ = true;
  }
  const auto& cells = tab.plot_list();
  const transforms::TransformManager::ManySeriesAdded adding(tab.transform_manager());
  for (; next_cell_ < series_.size() && next_cell_ < cells.size(); ++next_cell_, next_series_ = 0) {
    PlotCell& cell = *cells[next_cell_];
    const auto& uids = series_[next_cell_];
    for (; next_series_ < uids.size(); ++next_series_) {
      if (next_series_ > 0 && core::monotonic_seconds() >= until) {
        keep_saved_mark(tab.record_uid());
        return false;
      }
      // A record taken out between two steps shows nothing.
      if (model.holds_series(uids[next_series_])) show_series(cell, uids[next_series_]);
    }
    finish_cell(cell, rebuild_);
  }
  // Rebuilding what was saved changes nothing the template holds: its mark stays as saved, and
  // a tab saved without a template has a new tab's, unmarked.
  keep_saved_mark(tab.record_uid());
  force_downsample(tab);
  log().debug("Restored subplot grid: {}x{}", tab.rows(), tab.cols());
  report_not_rebuilt(tab, rebuild_.not_rebuilt());
  // The windows go back once the rebuilt tab has been laid out.
  std::move(rebuild_).finish(services().plot_book_tab_bar, windows_at_once);
  return true;
}

}  // namespace

std::shared_ptr<PlotTab> add_loaded_tab(gui::TabBar& bar, const document::Tab& saved,
                                        std::string name, const FileUids& files,
                                        std::optional<ImVec4> book_color,
                                        std::optional<std::size_t> color_index,
                                        OtherOverlays others) {
  document::Tab held = loaded_tab_record(saved, std::move(name), files);
  auto restore = std::make_shared<TabRestore>(held);
  auto widget = add_plot_tab(bar, std::move(held), book_color, color_index, others);
  if (!widget) return nullptr;
  widget->defer_until_built([restore](PlotTab& tab, bool drawn) {
    // Rebuilding what was loaded is no change to the workspace.
    const auto unchanged = core::workspace_state().suppress();
    // A tab rebuilt for a save or a command has its floating windows back before it is read,
    // and is rebuilt whole at once; a tab being drawn is rebuilt a frame's worth at a time.
    const double until = drawn ? core::monotonic_seconds() + first_restore_step_seconds
                               : std::numeric_limits<double>::infinity();
    if (restore->step(tab, until, !drawn)) return;
    tab.continue_restoring([restore](PlotTab& shown, double step_until) {
      const auto still_unchanged = core::workspace_state().suppress();
      return restore->step(shown, step_until, false);
    });
  });
  return widget;
}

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
  // A file that holds no ratios shares the grid evenly, and holds none again.
  grid.row_ratios = from.row_ratios.empty() ? from.row_ratios : shown.row_ratios();
  grid.col_ratios = from.col_ratios.empty() ? from.col_ratios : shown.col_ratios();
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

document::Tab loaded_tab_record(const document::Tab& saved, std::string name,
                                const FileUids& files) {
  document::Tab held = restored_tab_record(saved, std::move(name));
  held.template_block = saved.template_block;
  held.template_path_from_file = saved.template_path_from_file;
  if (!saved.grid) return held;
  const FileUids open = files_now(files);
  document::Tab read = document::tab_as_loaded(saved, open);
  for (std::size_t i = 0; i < saved.grid->plots.size(); ++i) {
    document::Cell& from = read.grid->plots[i];
    if (from.index < 0 || from.index >= kCellCount) {
      log().warning("Plot index {} out of range", from.index);
      continue;
    }
    document::Cell& cell = held.grid->plots[static_cast<std::size_t>(from.index)];
    cell.axis_limits = from.axis_limits;
    const auto series_at = hold_series(saved.grid->plots[i], from, open, cell);
    cell.markup = loaded_markup(from.markup, cell);
    cell.bands = loaded_bands(saved.grid->plots[i], series_at, cell);
    cell.module = loaded_module(from, cell);
  }
  return held;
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
  // A tab saved as a template file applies none: its block holds the file's name and path only.
  const Json* template_data = data != block.end() && data->is_object() ? &*data : nullptr;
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
  if (!template_data && !saved.name) return false;
  try {
    hooks.restore_template(tab, template_data, saved);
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
    auto widget = add_loaded_tab(
        bar, record, record.name, *files, data ? std::optional(data->book_color) : std::nullopt,
        data ? std::optional(data->color_index) : std::nullopt, OtherOverlays::keep);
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
