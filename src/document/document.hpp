#pragma once
// The workspace as plain data: files, books, plot tabs, cells and the series plotted in them,
// with no pointer to an item of the window. The workspace file is written from it and read
// into it; tab copies pass through it in memory.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trazzo::plotting {
struct SeriesUserData;
}

namespace trazzo::document {

using Json = nlohmann::ordered_json;

// A plotted series: which channel of which file, its transforms and its style.
struct Series {
  std::string label;
  bool enabled = true;
  std::optional<std::string> column;
  std::optional<std::string> display_name;
  std::optional<std::string> file_id;
  bool orphaned = false;
  std::optional<Json> transforms;  // the six factors by name
  std::optional<bool> use_timestamp;
  std::optional<Json> metadata;  // plain values only
  std::optional<double> datetime_offset;
  std::string series_type = "line";  // "line", "scatter" or "stairs"
  bool y_axis2 = false;
  bool link_x_files = false;
  // The series' data, ready to draw, never written to a file: the source's snapshots in a tab
  // copy, or the data a load read from the record's file.
  std::shared_ptr<plotting::SeriesUserData> cached;
  // In a snapshot for a save, a series of a file that the load before could not restore: that
  // file's place among the snapshot's carried files, whose id the save gives `file_id`. Never
  // written to a file.
  std::optional<std::size_t> carried_file;
};

struct AxisLimits {
  double x_min = 0, x_max = 1, y_min = 0, y_max = 1;
  std::optional<std::pair<double, double>> y2;  // while the second Y axis is on
};

struct Legend {
  int location = 0;
  bool horizontal = false, outside = false, sorted = false, visible = true;
};

// One plot of a tab's grid.
struct Cell {
  int index = 0;
  std::vector<Series> series;
  std::optional<AxisLimits> axis_limits;
  std::optional<std::string> y_axis_label;
  std::optional<std::string> y_axis2_label;
  std::optional<std::string> title;
  std::optional<Legend> legend;
  // The keys that plotting's cell record codecs own (plotting/cell_record_layout.hpp): markup,
  // confidence bands, the analysis module and its windows. As read or as the codecs wrote
  // them; a list a codec owns may be left out for an empty one.
  Json features = Json::object();
};

struct Grid {
  int rows = 1, cols = 1;
  std::vector<Cell> plots;
  std::vector<double> row_ratios;  // empty: not saved
  std::vector<double> col_ratios;
  std::optional<bool> time_series_enabled;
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
};

struct Book {
  std::string name;
  std::optional<std::vector<Tab>> plots;  // absent: the book keeps its default tab
  std::vector<double> color;
};

// An open data file and its channels.
struct File {
  std::string id;
  std::string filename;
  std::string parquet_path;  // empty for an older entry that names its source instead
  std::vector<std::string> columns;
  std::int64_t rows = 0;
  std::optional<std::string> original_path;
  std::optional<Json> file_metadata;
  std::optional<std::string> folder;
  bool older_lazy = false;  // `is_lazy` without `parquet_path`
  Json as_read{};           // the whole record as the file holds it; null when not read
};

}  // namespace trazzo::document
