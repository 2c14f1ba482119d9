#pragma once
// The records of a workspace file's manifest, as the program holds them between the item
// tree and the file. Reading a manifest checks every record it holds, so that a broken or
// foreign file is refused before anything of the open workspace changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trazzo::plotting {
struct SeriesUserData;
}

namespace trazzo::workspace {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view VERSION = "1.0";
inline constexpr std::string_view manifest_entry = "workspace.yaml";

class WorkspaceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "file_{N}" and "files/file_{N}.parquet".
std::string file_id(std::size_t n);
std::string parquet_entry(std::size_t n);

// A plotted series as a workspace file holds it; plotting::SeriesUserData is the record the
// live series item carries.
struct SavedSeries {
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

struct LegendRecord {
  int location = 0;
  bool horizontal = false, outside = false, sorted = false, visible = true;
};

struct SavedCell {
  int index = 0;
  std::vector<SavedSeries> series;
  std::optional<AxisLimits> axis_limits;
  std::optional<std::string> y_axis_label;
  std::optional<std::string> y_axis2_label;
  std::optional<std::string> title;
  std::optional<LegendRecord> legend;
  // The keys that plotting's cell record codecs own (plotting/cell_record_layout.hpp): markup,
  // confidence bands, the analysis module and its windows. As read or as the codecs wrote
  // them; a list a codec owns may be left out for an empty one.
  Json features = Json::object();
};

struct GridRecord {
  int rows = 1, cols = 1;
  std::vector<SavedCell> plots;
  std::vector<double> row_ratios;  // empty: not saved
  std::vector<double> col_ratios;
  std::optional<bool> time_series_enabled;
};

struct SavedPlot {
  std::string name;
  std::optional<GridRecord> grid;  // the one entry of `subplots`
  // The tab's template, {"data": template mapping, "state": {name, path, is_dirty}}, kept as
  // read: a broken block costs the tab its template, never the workspace.
  std::optional<Json> template_block;
  // Whether the block's template path came from a workspace file (directly, or through a tab
  // that a file rebuilt): such a path must name a file in the user's template folder. Never
  // written to a file; false only in copies of a tab whose path the user chose.
  bool template_path_from_file = true;
};

struct SavedBook {
  std::string name;
  std::optional<std::vector<SavedPlot>> plots;  // absent: the book keeps its default tab
  std::vector<double> color;
};

struct FileRecord {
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

struct WorkspaceManifest {
  Json version;  // as stored; only the text "1.0" matches
  std::vector<FileRecord> files;
  // Records of files that the load before could not restore, written after `files` as they
  // were read (with the numbers of this save), so that a save loses nothing a load could not
  // read.
  std::vector<Json> kept_files;
  std::vector<SavedBook> plot_books;
  Json ui_state = Json::object();
};

Json to_json(const SavedSeries& record);
Json to_json(const SavedCell& cell);
Json to_json(const SavedPlot& plot);
Json to_json(const SavedBook& book);
Json to_json(const FileRecord& file);

// The manifest text: version, type, created_at (local time, `now`), then the workspace.
std::string manifest_text(const WorkspaceManifest& manifest, std::string_view created_at);
// "2024-03-05T14:07:09.123456", the microseconds left out when zero.
std::string created_at_now();

// Reads and checks a whole manifest. Throws WorkspaceError naming the first bad value.
WorkspaceManifest parse_manifest(std::string_view text);

}  // namespace trazzo::workspace
