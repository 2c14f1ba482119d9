#pragma once
// The workspace as plain data: files, books, plot tabs, cells with their series, markup,
// confidence bands and analysis module, with no pointer to an item of the window. The
// workspace file is written from it and read into it (codec.hpp); tab copies pass through it
// in memory.
//
// Each file, book, tab, cell, series, markup item, band and module has a `uid` of its own,
// given when the record is made (read from a file or captured from the window) and kept by its
// copies; uids are never written to a file. (A file's `id` is the name its series use for it in
// a workspace file.)

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/fwd.hpp"

namespace trazzo::plotting {
struct SeriesDrawData;
}

namespace trazzo::document {

// The largest grid of a plot tab.
inline constexpr int max_grid_rows = 5;
inline constexpr int max_grid_cols = 3;

// How a series is drawn. A record names it by its key: "line", "scatter", "stairs".
enum class SeriesType { Line, Scatter, Stairs };

std::string_view series_type_key(SeriesType type);
// The type of a key; none for any other text.
std::optional<SeriesType> parse_series_type(std::string_view key);

// The six factors of a series transform: X * x_mult / x_div + x_add, Y likewise.
struct TransformValues {
  double x_mult = 1.0;
  double x_div = 1.0;
  double x_add = 0.0;
  double y_mult = 1.0;
  double y_div = 1.0;
  double y_add = 0.0;

  bool is_identity() const { return *this == TransformValues{}; }
  friend bool operator==(const TransformValues&, const TransformValues&) = default;
};

// The six factors by name, in the order a record writes them.
struct TransformFactor {
  const char* name;
  double TransformValues::*value;
};
inline constexpr TransformFactor transform_factors[] = {
    {"x_mult", &TransformValues::x_mult}, {"x_div", &TransformValues::x_div},
    {"x_add", &TransformValues::x_add},   {"y_mult", &TransformValues::y_mult},
    {"y_div", &TransformValues::y_div},   {"y_add", &TransformValues::y_add}};

// A plotted series: which channel of which file, its transforms and its style.
struct Series {
  std::string label;
  bool enabled = true;
  std::optional<std::string> column;
  std::optional<std::string> display_name;
  std::optional<std::string> file_id;
  bool orphaned = false;
  std::optional<TransformValues> transforms;  // none: the record holds no "transforms"
  // A "transforms" mapping of a file that the six factors would not write back the same (a
  // factor left out, a key added, another order, a whole number), written back as read; null
  // otherwise. A factor it leaves out reads as the identity's. Whoever changes the transform
  // clears it.
  Json transforms_as_read{};
  std::optional<bool> use_timestamp;
  std::optional<Json> metadata;  // plain values only
  std::optional<double> datetime_offset;
  SeriesType series_type = SeriesType::Line;
  bool y_axis2 = false;
  bool link_x_files = false;
  // The colour the user chose for the series, "#rrggbb"; none: the palette's colour of its
  // place among its cell's series.
  std::optional<std::string> color;
  // What the series is drawn from, never written to a file: the source's snapshots in a tab
  // copy, or after a load its column's source, shared by the records of that column and built
  // into a pyramid when an item first draws it.
  std::shared_ptr<plotting::SeriesDrawData> cached;
  // In a snapshot for a save, a series of a file that the load before could not restore: that
  // file's place among the snapshot's carried files, whose id the save gives `file_id`. Never
  // written to a file.
  std::optional<std::size_t> carried_file;
  Id uid = new_id();
  // The uid of the open file's record the series reads, while the program runs; 0 for none.
  // Never written to a file: a save names the file by its `file_id`.
  Id file = 0;
  // Why a load could not show the record (its file or its column is not in the workspace, or
  // the entry is no mapping); none for a record that is shown. Such a record shows nothing and
  // is written back as read (`as_read`), naming its file by the id the save gives it.
  std::optional<std::string> unshown;
  Json as_read{};  // the entry as the file holds it; null when not read
};

// Legend text of a series on the secondary Y axis: its display name and this suffix.
inline constexpr std::string_view y2_suffix = " on Y2";
// The legend label of a series: its record's label, which a rename and a move between the Y axes
// make anew; for a record without one, its name (display_name_of, model.hpp) without any
// y2_suffix it was made with, plus y2_suffix on the secondary axis. A file names the series of a
// band and of an analysis module by it.
std::string series_label(const Series& series);
// Whether an analysis module may read a series: one drawn as a connected line (a line or stairs).
bool analysable(const Series& series);
// Whether a text is a series colour as records hold it: "#" and six hexadecimal digits.
bool is_series_colour_text(std::string_view text);

// A series record a load could not show, kept in its cell for a save to write back at its place
// among the cell's series.
struct UnshownSeries {
  std::size_t place = 0;
  Series record;
};

struct AxisLimits {
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  std::optional<std::pair<double, double>> y2;  // while the second Y axis is on
  friend bool operator==(const AxisLimits&, const AxisLimits&) = default;
};

// Where a cell whose record names no legend place shows its legend: north-west, as a new cell
// does (the plot engine's location bits, north 1 | west 4).
inline constexpr int new_cell_legend_location = 5;

struct Legend {
  int location = new_cell_legend_location;
  bool horizontal = false, outside = false, sorted = false, visible = true;
};

// One markup item of a cell: its kind (the record's "type", named by plotting's annotation
// kinds) and the kind's own fields in the order of its record. What a kind holds is its own:
// document/ knows no kind.
struct Markup {
  std::string kind;
  Json fields = Json::object();
  // An entry of a file that is no record of that form (no mapping, or one whose first key is
  // not a text "type"), written back as read; null otherwise. `kind` and `fields` are then what
  // a rebuild makes of it. Whoever changes the record clears it.
  Json as_read{};
  Id uid = new_id();
};

// A confidence band around a line or stairs series of its cell.
struct Band {
  // The uid of its base series' record, while the program runs; 0 for none. Never written to a
  // file: a file names the series by its label (`base_series_label`).
  Id base_series = 0;
  // The base series' label as a workspace file names it: what a read found, and what a capture
  // writes from the series of `base_series`. The live document holds it only for a band with no
  // base series (one a load could not show); empty: the band cannot be rebuilt.
  std::string base_series_label;
  // The base series' place among its cell's series as a workspace file lists them
  // (`base_series_index`), which tells apart two series of one label; none in a file that does
  // not write it, where the label alone names the series. Like the label, held only for a band
  // with no base series.
  std::optional<std::size_t> base_series_index;
  double percentage = 10.0;                 // the half-width in percent of the series' change
  std::string mode = "percent";             // or "absolute"
  std::optional<double> absolute;           // the half-width in Y units
  double start_time = 0.0, end_time = 1.0;  // the band's time window, in X units
  bool mask_enabled = false;                // hidden outside its window
  // An entry of a file that these fields would not write back the same (a key left out or
  // added, a value of another type), written back as read; null otherwise. Whoever changes the
  // record clears it.
  Json as_read{};
  // Why the band is not shown: the entry as read has a value that is no number where one must
  // be, or a rebuild found no series for it. Such a record is kept for a save to write back and
  // shows nothing.
  std::optional<std::string> unreadable;
  Id uid = new_id();
};

// A cell's analysis module: its settings and where its floating windows stood, each as its
// record holds it. The settings are the module registry's keys in its order (plotting/modules),
// so document/ knows no module.
struct Module {
  std::optional<Json> settings;       // "analysis_config"
  std::optional<Json> results_table;  // "stats_overlay_pos"
  std::optional<Json> spectrum;       // "fft_overlay_pos"
  Id uid = new_id();
};

// One plot of a tab's grid.
struct Cell {
  int index = 0;
  std::vector<Series> series;
  // Held only by the program's live document: the series records the load could not show.
  std::vector<UnshownSeries> unshown_series;
  std::optional<AxisLimits> axis_limits;
  std::optional<std::string> y_axis_label;
  std::optional<std::string> y_axis2_label;
  // What the cell's X axis reads, held only by the program's live document (model.hpp): a
  // workspace file keeps no X label and a capture gives none.
  std::optional<std::string> x_axis_label;
  std::optional<std::string> title;
  std::optional<Legend> legend;
  // Filled and applied by plotting's cell record codecs (plotting/cell_records.hpp).
  std::vector<Markup> markup;
  std::vector<Band> bands;
  std::optional<Module> module;  // none: the record holds none of its keys
  // The workspace file it was read from (or the tab it was copied from) holds its record: a save
  // writes it again, however little it holds. Never written to a file.
  bool written_before = false;
  Id uid = new_id();
};

// A cell record kept as read, with its place among the grid's cell records.
struct UnshownCell {
  std::size_t place = 0;
  Json as_read;
};

struct Grid {
  int rows = 1, cols = 1;
  std::vector<Cell> plots;
  std::vector<double> row_ratios;  // empty: not saved
  std::vector<double> col_ratios;
  std::optional<bool> time_series_enabled;
  // Records of a cell that an earlier record of the grid already holds: the first is shown, and
  // these are written back as read at their places.
  std::vector<UnshownCell> unshown_cells{};
};

// One plot tab of a book.
struct Tab {
  std::string name;
  std::optional<Grid> grid;  // the one entry of `subplots`
  // The tab's template, {"data": template mapping, "state": {name, path, is_dirty}}, kept as
  // read: a broken block costs the tab its template, never the workspace.
  std::optional<Json> template_block;
  // Whether the block's template path came from a workspace file (directly, or through a tab
  // that a file rebuilt): such a path must name a file in the user's template folder. Never
  // written to a file; false only in copies of a tab whose path the user chose.
  bool template_path_from_file = true;
  Id uid = new_id();
};

// Gives `tab`, its cells and everything in them new uids: a duplicated tab is a tab of its own.
void renew_ids(Tab& tab);

struct Book {
  std::string name;
  std::optional<std::vector<Tab>> plots;  // absent: the book keeps its default tab
  std::vector<double> color;
  Id uid = new_id();
};

// An open data file and its channels.
struct File {
  std::string id{};
  std::string filename{};
  std::string parquet_path{};  // empty for an older entry that names its source instead
  std::vector<std::string> columns{};
  std::int64_t rows = 0;
  std::optional<std::string> original_path{};
  std::optional<Json> file_metadata{};
  std::optional<std::string> folder{};
  // The names the user gave channels, by column; a channel not listed shows its column's name.
  std::map<std::string, std::string> channel_names{};
  // A file of last data (the columns a file lost while plotted): the source path of that file.
  std::optional<std::string> last_data_of{};
  bool older_lazy = false;  // `is_lazy` without `parquet_path`
  Json as_read{};           // the whole record as the file holds it; null when not read
  Id uid = new_id();

  // The name channel `column` shows: the user's, else the column's own.
  const std::string& channel_name(const std::string& column) const;
};

// The open workspace: its files, its books with their plot tabs, and the sidebar's state.
// Lookups by uid give nullptr for a uid the document does not hold; what they give stays valid
// until the vectors that hold the record change.
struct Document {
  std::vector<File> files;
  std::vector<Book> plot_books;
  Json ui_state = Json::object();

  // The book, tab and cell that hold a series, and the series; all null when no cell holds it.
  template <bool Const>
  struct BasicSeriesPlace {
    template <class T>
    using Ptr = std::conditional_t<Const, const T*, T*>;
    Ptr<Book> book = nullptr;
    Ptr<Tab> tab = nullptr;
    Ptr<Cell> cell = nullptr;
    Ptr<Series> series = nullptr;
  };
  using SeriesPlace = BasicSeriesPlace<false>;
  using ConstSeriesPlace = BasicSeriesPlace<true>;

  File* file(Id uid);
  const File* file(Id uid) const;
  Book* book(Id uid);
  const Book* book(Id uid) const;
  Tab* tab(Id uid);
  const Tab* tab(Id uid) const;
  Cell* cell(Id uid);
  const Cell* cell(Id uid) const;
  Series* series(Id uid);
  const Series* series(Id uid) const;
  SeriesPlace place_of_series(Id uid);
  ConstSeriesPlace place_of_series(Id uid) const;
};

}  // namespace trazzo::document
