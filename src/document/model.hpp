#pragma once
// The open workspace as the program holds it while it runs: one Document, changed only through
// the named edits below, each of which tells the model's subscribers what it changed.
//
// Today the model owns the layout and the saved view of the plot tabs (a cell's title, its axis
// labels, whether its legend shows and where and how it lists its entries, a tab's name, its
// grid size and ratios and whether its X axes read date and time), a book's name and the cells'
// confidence bands; a cell's axis limits, which pan and zoom change every frame, are stored in
// its record when a snapshot is taken (store_cell_view). The rest of a record is the window's until
// it moves here too, so a record of the model holds only what the model owns. The books, tabs and
// cells are added and removed as the window makes and drops them, and so are the plotted series of
// the cells, whose name, Y axis, type and transform factors the model owns.
//
// It owns each cell's analysis module settings too (Module::settings) and whether its results
// table shows (`visible` of Module::results_table). While the program runs the settings hold
// the module's live values, the analysed series as {"series_record": its record uid}; where the
// module's windows stand is stored with the cell's view, as its axis limits are.
//
// It owns each cell's markup too (Cell::markup: a line, a label, a linked line's copy, each with
// its kind and the kind's fields); a line or label being dragged moves alone until the drag
// ends, when its record is written.
// It holds a record of each open file too, in the sidebar's order: its name, channels, folder
// and where it came from, never its samples.
//
// Edits and their events happen on the UI thread. An edit of a uid the model does not hold
// raises UnknownRecord and changes nothing.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/event_bus.hpp"
#include "document/document.hpp"

namespace trazzo::document {

// The labelled axes of a cell: X, the primary Y and the secondary Y.
enum class Axis { x, y1, y2 };

// What one edit changed, by uid. Removing a record removes everything below it with no event of
// its own.
struct BookAdded {
  Id book;
};
struct BookRemoved {
  Id book;
};
struct TabAdded {
  Id book, tab;
};
struct TabRemoved {
  Id book, tab;
};
struct CellAdded {
  Id tab, cell;
};
struct CellRemoved {
  Id tab, cell;
};
struct TitleChanged {
  Id tab, cell;
};
struct AxisLabelChanged {
  Id tab, cell;
  Axis axis;
};
struct LegendVisibilityChanged {
  Id tab, cell;
};
struct TabRenamed {
  Id tab;
};
struct GridResized {
  Id tab;
};
// Settings of a cell's analysis module, named by their keys in the order the edit gave them,
// and whether the same edit set if its results table shows.
struct ModuleConfigured {
  Id tab, cell;
  std::vector<std::string> keys;
  bool results_table = false;
};
// Whether a cell's results table shows.
struct ResultsTableShown {
  Id tab, cell;
};
struct BookRenamed {
  Id book;
};
struct BandAdded {
  Id tab, cell, band;
};
struct BandChanged {
  Id tab, cell, band;
};
struct BandRemoved {
  Id tab, cell, band;
};
struct LegendOptionsChanged {
  Id tab, cell;
};
struct TimeAxisChanged {
  Id tab;
};
struct GridRatiosChanged {
  Id tab;
};
// What a change of one plotted series names: the cell that holds it and the series.
struct SeriesAdded {
  Id cell, series;
};
struct SeriesRemoved {
  Id cell, series;
};
struct SeriesRenamed {
  Id cell, series;
};
struct SeriesAxisChanged {
  Id cell, series;
};
struct SeriesTypeChanged {
  Id cell, series;
};
struct SeriesTransformed {
  Id cell, series;
};
// A series' record moved to another place of its cell's series or to another cell's, `from`.
struct SeriesMoved {
  Id cell, series, from;
};
// A markup record of a cell came, its fields changed (a move, a new text, a new style) or it
// went.
struct MarkupAdded {
  Id tab, cell, markup;
};
struct MarkupChanged {
  Id tab, cell, markup;
};
struct MarkupRemoved {
  Id tab, cell, markup;
};
// An open file's record: added when the file is loaded, removed when it is closed; its data
// replaced in the file store; its list of channels, its name and its folder in the sidebar each
// changed alone; the order of the files.
struct FileAdded {
  Id file;
};
struct FileRemoved {
  Id file;
};
struct FileDataReplaced {
  Id file;
};
struct FileChannelsChanged {
  Id file;
};
struct FileRenamed {
  Id file;
};
struct FileFolderChanged {
  Id file;
};
// The name the user gives one of a file's channels (`channel_names`).
struct ChannelRenamed {
  Id file;
  std::string column;
};
struct FilesReordered {};
// A tab in a new place among the tabs of its book or of another, a book among the books.
struct TabMoved {
  Id from_book, book, tab;
};
struct BookMoved {
  Id book;
};
// A series given a colour of its own, or the palette's again (its record's `color`).
struct SeriesRecoloured {
  Id cell, series;
};
// A series shown again or hidden (its record's `enabled`).
struct SeriesShown {
  Id cell, series;
};
// A series' X factors linked to or unlinked from its file's other series (`link_x_files`).
struct SeriesFilesLinked {
  Id cell, series;
};
// A series reading another column of its file, as after the column's rename.
struct SeriesColumnChanged {
  Id cell, series;
};
// A series reading its column from another file.
struct SeriesFileChanged {
  Id cell, series;
};
// A tab's template in use was set or cleared (its block and where its path came from).
struct TemplateChanged {
  Id tab;
};
// A tab's template was marked modified, or the mark was cleared.
struct TemplateModifiedChanged {
  Id tab;
};
// What a cell's view showed was stored in its record (its axis limits, where its module's
// windows stood).
struct CellViewStored {
  Id tab, cell;
};
// The colour a book shows was stored in its record.
struct BookColorStored {
  Id book;
};
// One alternative a line, so that a slice's changes are added apart from the others.
// clang-format off
using Change = std::variant<
    BookAdded, BookRemoved, TabAdded, TabRemoved, CellAdded, CellRemoved,
    TitleChanged, AxisLabelChanged, LegendVisibilityChanged, TabRenamed, GridResized,
    ModuleConfigured, ResultsTableShown,
    BookRenamed,
    BandAdded, BandChanged, BandRemoved,
    LegendOptionsChanged, TimeAxisChanged, GridRatiosChanged,
    SeriesAdded, SeriesRemoved, SeriesRenamed, SeriesAxisChanged, SeriesTypeChanged, SeriesTransformed,
    SeriesMoved,
    MarkupAdded, MarkupChanged, MarkupRemoved,
    FileAdded, FileRemoved, FileDataReplaced, FileChannelsChanged, FileRenamed, FileFolderChanged, ChannelRenamed, FilesReordered,
    TabMoved, BookMoved,
    SeriesShown, SeriesRecoloured,
    SeriesFilesLinked, SeriesColumnChanged, SeriesFileChanged,
    TemplateChanged, TemplateModifiedChanged,
    CellViewStored,
    BookColorStored>;
// clang-format on

// Whether a change is one of a plotted series.
template <class Event>
inline constexpr bool is_series_change =
    std::is_same_v<Event, SeriesAdded> || std::is_same_v<Event, SeriesRemoved> ||
    std::is_same_v<Event, SeriesRenamed> || std::is_same_v<Event, SeriesAxisChanged> ||
    std::is_same_v<Event, SeriesTypeChanged> || std::is_same_v<Event, SeriesTransformed> ||
    std::is_same_v<Event, SeriesMoved> || std::is_same_v<Event, SeriesShown> ||
    std::is_same_v<Event, SeriesRecoloured> || std::is_same_v<Event, SeriesFilesLinked> ||
    std::is_same_v<Event, SeriesColumnChanged> || std::is_same_v<Event, SeriesFileChanged>;

// An edit or a lookup named a record the model does not hold.
class UnknownRecord : public std::runtime_error {
 public:
  enum class Kind { book, tab, cell, band, series, markup, file };
  UnknownRecord(Kind kind, Id uid);
  Kind kind() const { return kind_; }
  Id uid() const { return uid_; }

 private:
  Kind kind_;
  Id uid_;
};

// A grid size outside 1..max_grid_rows by 1..max_grid_cols.
class BadGridSize : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// A series value the record cannot hold: an empty name, an empty column.
class BadSeriesValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Module settings that are no mapping of keys to values.
class BadModuleSettings : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The name a series goes by, without the second axis' suffix, which a rename and a move between
// the Y axes label it with: its display name, else its label.
const std::string& display_name_of(const Series& series);

// Ratios of a grid that are not one positive number for each row, or each column.
class BadGridRatios : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Where a cell's legend sits and how it lists its entries: a record's legend without whether
// it shows.
struct LegendOptions {
  int location = new_cell_legend_location;
  bool horizontal = false, outside = false, sorted = false;
  friend bool operator==(const LegendOptions&, const LegendOptions&) = default;
};

// The text of a cell's axis label; empty when the record holds none.
const std::string& axis_label(const Cell& cell, Axis axis);
// The title of a cell; empty when the record holds none.
const std::string& title_of(const Cell& cell);
// Whether a cell's legend shows: a record without a legend shows one.
bool legend_visible(const Cell& cell);
// The settings of a cell's analysis module; an empty mapping when the record holds none.
const Json& module_settings(const Cell& cell);
// A module setting naming a series of its cell while the program runs, {"series_record": its
// record uid}, and the uid a setting names; none for a setting of any other value.
Json series_setting(Id series);
std::optional<Id> series_of_setting(const Json& setting);
// Whether a cell's results table shows: its place holds `visible: true`.
bool results_table_shown(const Cell& cell);
// The legend options of a cell; the defaults when the record holds no legend.
LegendOptions legend_options(const Cell& cell);
// Whether every X axis of a tab reads date and time: a tab that never set it reads seconds.
bool time_axis_on(const Tab& tab);
// Whether a tab's template is marked modified: its block's state says `is_dirty: true`.
bool template_modified(const Tab& tab);

class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const Document& document() const { return document_; }
  // The record of a uid; UnknownRecord when the model holds none. What they give stays valid
  // until the next edit that adds or removes a record.
  const Book& book(Id uid) const;
  const Tab& tab(Id uid) const;
  const Cell& cell(Id uid) const;
  // The uid of the tab that holds a cell.
  Id tab_of_cell(Id cell) const;
  // The uid of the book that holds a tab.
  Id book_of_tab(Id tab) const;
  bool holds_book(Id uid) const { return books_.contains(uid); }
  bool holds_tab(Id uid) const { return tabs_.contains(uid); }
  bool holds_cell(Id uid) const { return cells_.contains(uid); }

  // Adds a record at the end of its parent (a tab without a grid gets a 1 x 1 one) and gives its
  // uid. Its uid and those below it must be new to the model.
  Id add_book(Book book);
  Id add_tab(Id book, Tab tab);
  Id add_cell(Id tab, Cell cell);
  // Removes a record with everything below it.
  void remove_book(Id uid);
  void remove_tab(Id uid);
  void remove_cell(Id uid);

  // The layout edits. Each tells its event even when the value is the one already held, so that
  // what shows the record shows it afresh.
  void set_title(Id cell, std::string title);
  void set_axis_label(Id cell, Axis axis, std::string text);
  void set_legend_visible(Id cell, bool visible);
  void rename_tab(Id tab, std::string name);
  // BadGridSize for a count outside the grid's bounds.
  void set_grid(Id tab, int rows, int cols);

  // The plotted series of the cells. A series is added at slot `at` of its cell's series (at
  // the end for a slot past it); its uid must be new to the model.
  const Series& series(Id uid) const;
  Id cell_of_series(Id series) const;
  bool holds_series(Id uid) const { return series_.contains(uid); }
  Id add_series(Id cell, Series series, std::size_t at = static_cast<std::size_t>(-1));
  void remove_series(Id uid);
  // Moves a series' record, uid and all, to slot `at` of the series of `cell` (its own or
  // another; at the end for a slot past it).
  void move_series(Id series, Id cell, std::size_t at);
  // The series edits; each tells its event even when the value is the one already held.
  // BadSeriesValue for a blank name.
  void rename_series(Id series, std::string display_name);
  void set_series_y_axis(Id series, bool secondary);
  void set_series_type(Id series, SeriesType type);
  void set_series_transform(Id series, const TransformValues& factors);
  // Shows or hides a series (its `enabled`).
  void show_series(Id series, bool shown);
  // Gives a series a colour of its own ("#rrggbb", as series_colour_text checks it), or none:
  // the palette's colour of its place. BadSeriesValue for any other text.
  void set_series_color(Id series, std::optional<std::string> color);
  // Lets go of the data a series record holds (`cached`: a loaded record's column source) once
  // an item draws its own; no event, since what shows the record draws on unchanged.
  void release_series_data(Id series);
  // Gives a record that no item draws the data it is to draw when an item is first made for it
  // (its file's data read again); no event, since nothing shows the record yet.
  void hold_series_data(Id series, std::shared_ptr<plotting::SeriesDrawData> data);
  // Links a series' X factors to its file's other series, or unlinks them.
  void link_series_files(Id series, bool linked);
  // Points a series at another column of its file; BadSeriesValue for an empty name.
  void set_series_column(Id series, std::string column);
  // Points a series at the same column of another open file (one that holds its data again);
  // UnknownRecord for a file the document does not hold.
  void set_series_file(Id series, Id file);
  // The analysis module's settings: merges `values` (a mapping) into the cell's, each key
  // overwriting its value where it is and a key the record lacks going at the end, as the
  // module registry orders them. A cell without a module record gets one. BadModuleSettings,
  // changing nothing, for values that are no mapping. With `results_table` the same edit
  // shows or hides the results table, as an add or a removal of the module does.
  void configure_module(Id cell, const Json& values,
                        std::optional<bool> results_table = std::nullopt);
  // Shows or hides the results table: sets `visible` in its place, which keeps its other keys.
  void show_results_table(Id cell, bool shown);

  // A book's name.
  void rename_book(Id book, std::string name);

  // The confidence bands of the cells (model_bands.cpp), in each cell in the order of its
  // record; a band's uid stays its own through set_band.
  const Band& band(Id uid) const;
  Id cell_of_band(Id band) const;
  bool holds_band(Id uid) const;
  // Adds a band at `at` among its cell's bands (at their end when none is given or it is past
  // it); its uid must be new to the model.
  Id add_band(Id cell, Band band, std::optional<std::size_t> at = std::nullopt);
  // The place of a band among its cell's bands.
  std::size_t band_position(Id uid) const;
  // Puts `band` in the place of the band `uid`, under that uid.
  void set_band(Id uid, Band band);
  void remove_band(Id uid);

  // The rest of the saved view, which no command records. A grid's ratios follow its size: a
  // resize drops the ratios of the rows and columns that go and gives new ones a ratio of 1.
  void set_legend_options(Id cell, LegendOptions options);
  void set_time_axis(Id tab, bool on);
  // How the tab's height is shared by its rows and its width by its columns, one ratio each;
  // BadGridRatios for another count or a ratio that is not a positive number.
  void set_grid_ratios(Id tab, std::vector<double> rows, std::vector<double> cols);
  // What a cell's view shows at one moment (plotting/view_state.hpp takes it): its axis limits,
  // and where its module's results table and spectrum window stand in their saved form, none
  // for a window that is not up. Pan, zoom and live data change the limits every frame and a
  // drag moves a window, so the record holds them as last stored, not as they change: they are
  // stored just before a save, an autosave or a tab copy reads the records. The results table's
  // place keeps whether the table shows (`visible`) as the record held it; with no table up only
  // that flag stays. BadModuleSettings, changing nothing, for a place that is no mapping. No
  // limits: the record keeps those it holds.
  struct CellView {
    std::optional<AxisLimits> axis_limits;
    std::optional<Json> results_table;
    std::optional<Json> spectrum;
  };
  void store_cell_view(Id cell, CellView view);
  // The colour a book shows (red, green, blue, alpha from 0 to 1; none when it shows none),
  // stored as the cell views are: the theme and the book's place among the books give it, and
  // a theme switch gives it anew.
  void store_book_color(Id book, std::vector<double> color);

  // A cell's markup records (kind, the kind's fields, uid), in the order the cell keeps them.
  // The record of a markup uid; UnknownRecord (kind markup) when the model holds none.
  const Markup& markup(Id uid) const;
  // The uid of the cell that holds a markup record.
  Id cell_of_markup(Id markup) const;
  bool holds_markup(Id uid) const { return markup_.contains(uid); }
  // Adds a record at the end of the cell's markup and gives its uid, which must be new to the
  // model.
  Id add_markup(Id cell, Markup record);
  // Writes a record's fields: a move, a new text or a new style. The kind stays; what the
  // record held as read goes, since the fields now say what it is.
  void set_markup_fields(Id markup, Json fields);
  void remove_markup(Id markup);
  // The open files (model_files.cpp), in the sidebar's order. A record holds the file's name,
  // its channels (the data columns without the time column), its row count when it was
  // loaded, its source path and its folder; its samples stay with the sidebar.
  const File& file(Id uid) const;
  bool holds_file(Id uid) const;
  // Adds a file at the end; its uid must be new to the model.
  Id add_file(File file);
  void remove_file(Id uid);
  // Removes the files in one go (closing many files one at a time would be quadratic), telling
  // FileRemoved for each in the given order, once; UnknownRecord, removing none, for a uid it
  // does not hold.
  void remove_files(const std::vector<Id>& uids);
  // The file's data was replaced in the file store (files::replace_file_data), and `channels`
  // are the new data's: the record's channels become them, those it listed in their order and
  // the new ones after them, as the sidebar shows them. Tells FileDataReplaced, then
  // FileChannelsChanged when the record's channels changed.
  // With `rows`, the record's row count becomes that.
  void replace_file_data(Id uid, std::vector<std::string> channels,
                         std::optional<std::int64_t> rows = std::nullopt);
  void rename_file(Id uid, std::string name);
  // Gives channel `column` of the file the name `name`; its column's own name takes the given
  // name away; the channels are then sorted by their names (sort_channels). std::invalid_argument
  // for a column the file does not list.
  void rename_channel(Id uid, const std::string& column, std::string name);
  // Puts the file's channels in the natural order of their names, regardless of case, keeping
  // the order of equal names: the order the sidebar shows them in after a rename.
  void sort_channels(Id uid);
  // None: the file is filed under no folder.
  void set_file_folder(Id uid, std::optional<std::string> folder);
  // Puts the files of `order` first, in its order, the others after them in theirs; an uid
  // named twice counts once.
  void order_files(const std::vector<Id>& order);

  // The order of the books and of each book's tabs (model_structure.cpp): puts a record at
  // `at` among the others, at their end when `at` is past it; a tab may go to another book,
  // with its cells. Tells its change only when the record moved.
  void move_tab(Id tab, Id book, std::size_t at);
  void move_book(Id book, std::size_t at);

  // The template a tab uses (model_template.cpp), as its record's block: {"data": the template
  // mapping, "state": {name, path, is_dirty}}. While the program runs the block may hold a state
  // without data (a tab saved as a template, or changed, with none applied); only a block with
  // data is saved. Sets the block, none to clear it, and whether its path came from a workspace
  // file.
  void set_template(Id tab, std::optional<Json> block, bool path_from_file);
  // Sets the template's modified mark (`is_dirty` of the block's state); a tab without a block
  // gets one of a state alone.
  void set_template_modified(Id tab, bool modified);
  // Marks the template modified after an edit of something it describes (template_marks.hpp);
  // a tab marked already hears nothing.
  void mark_template_modified(Id tab);

  // Hears every change from now on, at once, until the subscription goes.
  core::Subscription subscribe(std::function<void(const Change&)> handler);

 private:
  struct TabPlace {
    Id book;
    Tab* tab;
  };
  struct CellPlace {
    Id tab;
    Cell* cell;
  };
  Book& book_record(Id uid);
  TabPlace& tab_place(Id uid);
  CellPlace& cell_place(Id uid);
  // Points the index at the records of a vector from `from` on, after it changed.
  void index_books(std::size_t from);
  void index_tabs(Book& book, std::size_t from);
  void index_cells(Tab& tab, std::size_t from);
  void forget_tab(const Tab& tab);
  struct SeriesPlace {
    Id cell;
    Series* series;
  };
  SeriesPlace& series_place(Id uid);
  void index_series(Cell& cell, std::size_t from);
  void forget_cell(const Cell& cell);
  // Refuses a cell whose uid, or the uid of one of its series or markup records, the model holds.
  void refuse_held_cell(const Cell& cell) const;
  void index_markup(const Cell& cell);
  void forget_markup(const Cell& cell);
  void refuse_held_markup(const Cell& cell) const;
  Markup& markup_record(Id uid);
  void tell(const Change& change) { changes_.publish(change); }
  struct BandPlace {
    Id tab, cell;
    std::vector<Band>* bands;
    std::size_t at;
  };
  // The place of a band; none when no cell holds it.
  std::optional<BandPlace> find_band(Id uid) const;
  BandPlace band_place(Id uid) const;
  // Keeps a grid's ratios, where it holds any, one for each of its rows and columns.
  static void fit_ratios_to_size(Grid& grid);
  // The record of a file; UnknownRecord when the model holds none.
  File& file_record(Id uid);
  // Points the index of the files at their places from `from` on.
  void index_files(std::size_t from);

  Document document_;
  std::unordered_map<Id, Book*> books_;
  std::unordered_map<Id, TabPlace> tabs_;
  std::unordered_map<Id, CellPlace> cells_;
  std::unordered_map<Id, SeriesPlace> series_;
  std::unordered_map<Id, Id> markup_;          // the cell of each markup record
  std::unordered_map<Id, std::size_t> files_;  // places in document_.files
  core::EventBus changes_;
};

}  // namespace trazzo::document
