#pragma once
// Plot tabs as the document holds them: a cell's series and view and its features' records, a
// tab's grid, cells and template. What only the views show is stored in the document, or handed
// over as plain values, before a save or a copy reads the records (document/saved_records.hpp);
// loads and copies of tabs are rebuilt from records here. UI thread only, but for
// read_series_data.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app_context.hpp"
#include "core/hooks.hpp"
#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "document/document.hpp"
#include "document/saved_records.hpp"
#include "gui/containers.hpp"
#include "plot/plot_item.hpp"
#include "plotting/plot_books.hpp"

namespace trazzo::plotting {

class PlotCell;
class PlotTab;
class TabRebuild;
struct SeriesDrawData;

using Json = nlohmann::ordered_json;

// The state of a plot tab's template as a rebuild read it from the tab's record.
struct TabTemplateState {
  std::optional<std::string> name;
  std::optional<std::string> path;
  bool is_dirty = false;
  bool path_from_workspace = false;  // the path came from a workspace file (not saved)
};

// The id a saved record names an open file by (its record's uid); none: the series names no file.
using FileIdOf = std::function<std::optional<std::string>(document::Id file)>;
// The open files a rebuild reads, by the ids its saved records name them by: the uid of each
// file's record in the live document. A uid the document no longer holds (or 0): the file has
// been closed since, and its series are rebuilt without a file.
using FileUids = std::map<std::string, document::Id>;

// What capturing and rebuilding tabs need of the rest of the program, reached as
// core::app().services<TabDocumentServices>(). The shell fills it at start-up.
struct TabDocumentServices {
  // The books' tab bar, whose selected tab alone shows the floating windows of a rebuilt tab;
  // unset: no rebuilt tab shows them.
  std::weak_ptr<gui::TabBar> plot_book_tab_bar{};
  // Display pixels per logical pixel; unset: 1.
  std::function<float()> dpi{};
  // The ids that the open workspace's files have in a save, and the files' uids by those ids,
  // for copies of tabs. Unset: a copy's series name no file.
  std::function<FileIdOf()> file_ids{};
  std::function<FileUids()> file_uids{};
  // Unset members leave templates out of captures and rebuilds.
  // Rebuilds a template from its mapping (none: the tab uses no template, only `state`),
  // leniently, and writes it with `state` into the tab's record (by the tab's uid), which the
  // tab's template side shows. A capture reads the template from the record.
  std::function<void(PlotTab&, const Json* data, const TabTemplateState& state)> restore_template{};
  // The user's template folder: the only place a template path read from a workspace file may
  // name. Unset: no such path is kept.
  std::function<std::filesystem::path()> template_folder{};
};
// Every hook above, for the wiring test; a hook added to TabDocumentServices goes here too.
constexpr auto hooks_of(std::type_identity<TabDocumentServices>) {
  return std::tuple{core::hook("plot_book_tab_bar", &TabDocumentServices::plot_book_tab_bar),
                    core::hook("dpi", &TabDocumentServices::dpi),
                    core::hook("file_ids", &TabDocumentServices::file_ids),
                    core::hook("file_uids", &TabDocumentServices::file_uids),
                    core::hook("restore_template", &TabDocumentServices::restore_template),
                    core::hook("template_folder", &TabDocumentServices::template_folder)};
}

// ---- capture -------------------------------------------------------------------

struct TabCapture {
  FileIdOf file_id{};  // unset: no series names a file
  // Copies held in memory carry each series' data, shared, never copied.
  bool include_cached_arrays = false;
};

// Display pixels per logical pixel of the program window (TabDocumentServices::dpi); 1 when
// unset or not positive.
float viewport_dpi();

// The uids of the open files' records that the plotted series of the document's books read,
// each once, in book, tab, cell and series order, from the series records: a book or tab no item
// shows counts as a shown one.
std::vector<document::Id> file_rows_in_plots();

// What the view of a series shows that its record does not hold: while an item draws it, the
// metadata of its samples' table (and, for copies, its samples); else the metadata the record
// holds (and, for copies, the data it holds).
document::ShownSeries shown_series(const document::Series& record, const TabCapture& how);
// The inputs of a save with no series listed: the files' ids and the new cells' records.
document::SaveInputs save_inputs(const TabCapture& how);
// The one step before a save: stores in the live document what only the views of its books
// know (each book's colour, the views of each tab whose cells are made: view_state.hpp), and
// gives the rest as the save's inputs (document/saved_records.hpp): each series' shown name and
// the metadata of its samples' table (and, for copies, its samples), and the new cells' records.
// Makes no cell: a tab whose cells were never made is written from the record it was loaded
// with, which the document holds.
document::SaveInputs store_views_for_save(const TabCapture& how);
// Every book of the live document, or one tab, as a save writes it, after that step (for one
// tab: its own views only). A plot tab item that shows no record gives its name alone.
std::vector<document::Book> capture_books(const TabCapture& how);
document::Tab capture_tab(const gui::Tab& plot_tab, const TabCapture& how);

// ---- rebuild -------------------------------------------------------------------

// The files of `files` still open now, the others by 0: a series of a file closed since is
// kept without its file, as it would have been had the tab been rebuilt at once.
FileUids files_now(const FileUids& files);

// Gives a series record the data it names in its file's table, on any thread: the source of
// its column, which every record of that column shares and which holds no pyramid until an
// item first draws it (draw_cache.hpp); none when the table has no such column or it holds no
// numbers. The record keeps what it holds besides, its timestamp switch and offset among them.
void read_series_data(document::Series& record, const data::DatasetPtr& table,
                      const data::DatasetMetadata& file_metadata);

// The live record of a series loaded from `saved` (a loaded tab's, as document::tab_as_loaded
// gives it), reading the open file of record `file`: what `saved` holds, its factors and offset
// as the file holds them, under a uid of its own, without what only the file or the load holds.
document::Series rebuilt_series_record(document::Series saved, document::Id file);
// The layout of the record of a plot tab rebuilt from `saved` (a workspace file's, a copy's),
// named `name`: a new tab's record with the saved grid (its size kept within the grid's bounds,
// its ratios to what the grid can show), time axis and cells' titles, Y axis labels and legends.
document::Tab restored_tab_record(const document::Tab& saved, std::string name);
// The live record of a plot tab loaded from `saved` (a workspace file's, a copy's), named `name`,
// reading the open files `files`: its layout (restored_tab_record), its template block as read,
// and each cell's saved view and records in the form the live document keeps them: its series
// (rebuilt_series_record, each holding its column's shared source, which builds no pyramid until
// an item draws it, and its metadata as read), those the load could not show kept at their
// places, its markup normalised (annotations/annotation_io.hpp), its bands naming their series by
// uid (bands/band_io.hpp) and its module's settings (analysis_module_host_io.hpp).
document::Tab loaded_tab_record(const document::Tab& saved, std::string name,
                                const FileUids& files);
// Gives a rebuilt tab the template its record carries, with the saved name, path (dropped when
// the file has gone) and modified mark. Runs after the cells are rebuilt, so the saved mark
// stands whatever the rebuild marked. A block that is not a mapping, or a bad state, is logged: the
// first leaves the tab without a template, the second leaves the template set. Gives the
// modified mark it restored: false when it restored none.
bool rebuild_tab_template(PlotTab& tab, const document::Tab& record);

// Adds a plot tab holding the loaded record of `saved` (loaded_tab_record) at the end of `bar`.
// The live document holds the whole tab from then on; once its cells are made (the tab is first
// shown or asked for them), its items are made for the records the document holds then: its
// grid and template (into the tab's record), then each cell's series, view, markup, bands and
// module. A tab being drawn is made a frame's worth at a time (PlotTab::continue_restoring), any
// other at once; its cells' floating windows come back once the tab has been laid out, or at
// once (a tab not drawn).
std::shared_ptr<PlotTab> add_loaded_tab(gui::TabBar& bar, const document::Tab& saved,
                                        std::string name, const FileUids& files,
                                        std::optional<ImVec4> book_color = std::nullopt,
                                        std::optional<std::size_t> color_index = std::nullopt,
                                        OtherOverlays others = OtherOverlays::hide);
// Adds one loaded plot tab at the end of the book's plot tab bar `bar` (add_loaded_tab), in the
// book's colours, its name the record's. A tab that fails is logged and left out (null).
std::shared_ptr<PlotTab> add_rebuilt_tab(gui::Tab& book, gui::TabBar& bar,
                                         const document::Tab& record,
                                         const std::shared_ptr<const FileUids>& files);
// Removes the plot tabs of a book's plot tab bar (its default one), for saved ones to take
// their place.
void remove_plot_tabs(gui::TabBar& bar);
// Replaces a book's plot tabs by tabs loaded from `records` (add_rebuilt_tab).
void rebuild_book_tabs(gui::Tab& book, const std::vector<document::Tab>& records,
                       const FileUids& files);

}  // namespace trazzo::plotting
