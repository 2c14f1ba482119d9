#include "document/codec.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/scope_guard.hpp"
#include "core/system_time.hpp"
#include "core/utf8.hpp"
#include "core/utf8_path.hpp"
#include "core/yaml.hpp"

namespace trazzo::document {

// ---- writing ---------------------------------------------------------------

namespace {

// An empty mapping with room for `keys` entries. A mapping's entries cannot move (their keys
// are const): each time its array grows, it copies every value it holds.
Json mapping_with_room(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

// Whether `text` changes on its way to stored text (`to_stored`) or back.
bool converts(const std::string& text, bool to_stored) {
  return to_stored ? !core::is_utf8_strict(text) : text.find('\0') != std::string::npos;
}
std::string converted(const std::string& text, bool to_stored) {
  return to_stored ? core::stored_text(text) : core::bytes_from_stored_text(text);
}

// Every text of `tree`, keys included, with each byte that is no UTF-8 as stored text writes it
// (core::stored_text): a file's name and path keep the bytes of a name no UTF-8 reads (a Latin-1
// letter, as old archives unpack), and so do the labels made of them. `to_stored` false: back.
void convert_texts(Json& tree, bool to_stored) {
  if (std::string* text = tree.get_ptr<std::string*>()) {
    if (converts(*text, to_stored)) *text = converted(*text, to_stored);
  } else if (auto* items = tree.get_ptr<Json::array_t*>()) {
    for (Json& item : *items)
      if (item.is_structured() || item.is_string()) convert_texts(item, to_stored);
  } else if (auto* entries = tree.get_ptr<Json::object_t*>()) {
    bool keys_convert = false;
    for (auto& [key, value] : *entries) {
      if (value.is_structured() || value.is_string()) convert_texts(value, to_stored);
      keys_convert = keys_convert || converts(key, to_stored);
    }
    if (!keys_convert) return;
    Json keyed = mapping_with_room(entries->size());
    for (auto& [key, value] : *entries)
      keyed[converts(key, to_stored) ? converted(key, to_stored) : key] = std::move(value);
    tree = std::move(keyed);
  }
}

// The six factors as the program writes them.
Json transform_json(const TransformValues& values) {
  Json out = mapping_with_room(std::size(transform_factors));
  for (const auto& factor : transform_factors) out[factor.name] = values.*factor.value;
  return out;
}

}  // namespace

Json to_json(const Series& r) {
  if (r.unshown && !r.as_read.is_null()) {
    Json out = r.as_read;
    if (out.is_object() && r.file_id) out["file_id"] = *r.file_id;
    return out;
  }
  Json out = mapping_with_room(14);
  out["label"] = r.label;
  out["enabled"] = r.enabled;
  if (r.column) out["column"] = *r.column;
  if (r.display_name) out["display_name"] = *r.display_name;
  if (r.file_id) out["file_id"] = *r.file_id;
  if (r.orphaned) out["orphaned"] = true;
  if (r.transforms)
    out["transforms"] =
        r.transforms_as_read.is_null() ? transform_json(*r.transforms) : r.transforms_as_read;
  if (r.use_timestamp) out["use_timestamp"] = *r.use_timestamp;
  if (r.metadata) out["metadata"] = *r.metadata;
  if (r.datetime_offset) out["datetime_offset"] = *r.datetime_offset;
  if (r.series_type != SeriesType::Line)
    out["series_type"] = std::string(series_type_key(r.series_type));
  if (r.y_axis2) out["y_axis2"] = true;
  if (r.link_x_files) out["link_x_files"] = true;
  if (r.color) out["color"] = *r.color;
  return out;
}

Json to_json(const Markup& item) {
  if (!item.as_read.is_null()) return item.as_read;
  Json out = {{"type", item.kind}};
  for (const auto& [key, value] : item.fields.items()) out[key] = value;
  return out;
}

Json to_json(const Band& band) {
  if (!band.as_read.is_null()) return band.as_read;
  Json out = mapping_with_room(8);
  out["base_series_label"] = band.base_series_label;
  if (band.base_series_index) out["base_series_index"] = *band.base_series_index;
  out["percentage"] = band.percentage;
  out["mode"] = band.mode;
  out["absolute"] = band.absolute ? Json(*band.absolute) : Json(nullptr);
  out["start_time"] = band.start_time;
  out["end_time"] = band.end_time;
  out["mask_enabled"] = band.mask_enabled;
  return out;
}

namespace {

template <class Records>
Json list_of(const Records& records) {
  Json out = Json::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

}  // namespace

Json to_json(const Cell& cell) {
  Json out = mapping_with_room(12);
  out["index"] = cell.index;
  out["series"] = list_of(cell.series);
  out["confidence_bands"] = list_of(cell.bands);
  if (cell.axis_limits) {
    const AxisLimits& a = *cell.axis_limits;
    Json limits = {{"x_min", a.x_min}, {"x_max", a.x_max}, {"y_min", a.y_min}, {"y_max", a.y_max}};
    if (a.y2) {
      limits["y2_min"] = a.y2->first;
      limits["y2_max"] = a.y2->second;
    }
    out["axis_limits"] = std::move(limits);
  }
  if (cell.y_axis_label) out["y_axis_label"] = *cell.y_axis_label;
  if (cell.y_axis2_label) out["y_axis2_label"] = *cell.y_axis2_label;
  if (cell.title) out["title"] = *cell.title;
  if (cell.legend) {
    const Legend& l = *cell.legend;
    out["legend"] = {{"location", l.location},
                     {"horizontal", l.horizontal},
                     {"outside", l.outside},
                     {"sorted", l.sorted},
                     {"visible", l.visible}};
  }
  out["annotations"] = list_of(cell.markup);
  if (const auto& module = cell.module) {
    if (module->settings) out["analysis_config"] = *module->settings;
    if (module->results_table) out["stats_overlay_pos"] = *module->results_table;
    if (module->spectrum) out["fft_overlay_pos"] = *module->spectrum;
  }
  return out;
}

Json to_json(const Tab& plot) {
  Json out = mapping_with_room(3);
  out["name"] = plot.name;
  out["subplots"] = Json::array();
  if (plot.grid) {
    const Grid& g = *plot.grid;
    Json grid = mapping_with_room(6);
    grid["rows"] = g.rows;
    grid["cols"] = g.cols;
    grid["plots"] = Json::array();
    for (const auto& cell : g.plots) grid["plots"].push_back(to_json(cell));
    Json& cells = grid["plots"];
    for (const auto& kept : g.unshown_cells)
      cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(std::min(kept.place, cells.size())),
                   kept.as_read);
    if (!g.row_ratios.empty()) grid["row_ratios"] = g.row_ratios;
    if (!g.col_ratios.empty()) grid["col_ratios"] = g.col_ratios;
    if (g.time_series_enabled) grid["time_series_enabled"] = *g.time_series_enabled;
    out["subplots"].push_back(std::move(grid));
  }
  if (plot.template_block) out["template"] = *plot.template_block;
  return out;
}

Json to_json(const Book& book) {
  Json out = mapping_with_room(3);
  out["name"] = book.name;
  out["plots"] = Json::array();
  if (book.plots)
    for (const auto& plot : *book.plots) out["plots"].push_back(to_json(plot));
  if (!book.color.empty()) out["color"] = book.color;
  return out;
}

Json to_json(const File& f) {
  // A record in the older layout names its source instead of an entry: it goes back as read.
  if (f.older_lazy && f.as_read.is_object()) {
    Json out = f.as_read;
    out["id"] = f.id;
    return out;
  }
  Json out = mapping_with_room(10);
  out["id"] = f.id;
  out["filename"] = f.filename;
  out["parquet_path"] = f.parquet_path;
  out["columns"] = f.columns;
  out["rows"] = f.rows;
  if (f.original_path) out["original_path"] = *f.original_path;
  if (f.file_metadata) out["file_metadata"] = *f.file_metadata;
  out["folder"] = f.folder ? Json(*f.folder) : Json(nullptr);
  if (!f.channel_names.empty()) out["channel_names"] = f.channel_names;
  if (f.last_data_of) out["last_data_of"] = *f.last_data_of;
  return out;
}

namespace {

// A book's record as the manifest holds it, its texts stored text.
Json stored_json(const Book& book) {
  Json record = to_json(book);
  convert_texts(record, true);
  return record;
}

// The manifest's records with its books as an empty list.
Json manifest_json_without_books(const Manifest& manifest, std::string_view created_at) {
  Json workspace = {
      {"files", Json::array()}, {"plot_books", Json::array()}, {"ui_state", Json::object()}};
  for (const auto& file : manifest.files) workspace["files"].push_back(to_json(file));
  for (const auto& kept : manifest.kept_files) workspace["files"].push_back(kept);
  workspace["ui_state"] = manifest.ui_state;
  convert_texts(workspace, true);
  return {{"version", std::string(manifest_version)},
          {"type", "workspace"},
          {"created_at", std::string(created_at)},
          {"workspace", std::move(workspace)}};
}

}  // namespace

Json manifest_json(const Manifest& manifest, std::string_view created_at) {
  Json tree = manifest_json_without_books(manifest, created_at);
  Json& books = tree["workspace"]["plot_books"];
  for (const auto& book : manifest.plot_books) books.push_back(stored_json(book));
  return tree;
}

std::string manifest_text(const Manifest& manifest, std::string_view created_at) {
  return core::yaml_dump(manifest_json(manifest, created_at), core::YamlKeyOrder::inserted);
}

std::string created_at_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1'000'000;
  std::tm local{};
  core::local_time(&seconds, &local);
  std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (micros != 0) text += fmt::format(".{:06}", micros);
  return text;
}

// ---- reading ---------------------------------------------------------------

namespace {

// A mapping of the manifest with the place it stands at, for error messages.
class Record {
 public:
  Record(const Json& value, std::string where) : value_(value), where_(std::move(where)) {
    if (!value_.is_object()) fail("", "must be a mapping");
  }

  [[noreturn]] void fail(std::string_view key, std::string_view problem) const {
    throw ManifestError(fmt::format("{}{}{} {}", where_, key.empty() ? "" : ".", key, problem));
  }
  std::string place(std::string_view key) const { return where_ + "." + std::string(key); }

  // Absent and null count alike.
  const Json* find(std::string_view key) const {
    const auto it = value_.find(key);
    return it == value_.end() || it->is_null() ? nullptr : &*it;
  }
  const Json& required(std::string_view key) const {
    const Json* v = find(key);
    if (!v) fail(key, "is missing");
    return *v;
  }
  std::string text(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_string()) fail(key, "must be text");
    return v.get<std::string>();
  }
  std::optional<std::string> optional_text(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return text(key);
  }
  bool flag(std::string_view key, bool fallback) const {
    const Json* v = find(key);
    if (!v) return fallback;
    if (!v->is_boolean()) fail(key, "must be true or false");
    return v->get<bool>();
  }
  double number(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_number()) fail(key, "must be a number");
    return v.get<double>();
  }
  std::optional<double> optional_number(std::string_view key) const {
    if (!find(key)) return std::nullopt;
    return number(key);
  }
  std::int64_t integer(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_number_integer()) fail(key, "must be a whole number");
    return v.get<std::int64_t>();
  }
  const Json& list(std::string_view key) const {
    const Json& v = required(key);
    if (!v.is_array()) fail(key, "must be a list");
    return v;
  }
  std::optional<Json> optional_value(std::string_view key) const {
    const Json* v = find(key);
    return v ? std::optional<Json>(*v) : std::nullopt;
  }
  // The mapping at `key` as it stands in the tree, or none.
  const Json* mapping(std::string_view key) const {
    const Json* v = find(key);
    if (v && !v->is_object()) fail(key, "must be a mapping");
    return v;
  }
  // A list of numbers, or none for anything else: for values a file may hold that the program
  // writes but never reads back into the window.
  std::vector<double> numbers_or_none(std::string_view key) const {
    std::vector<double> out;
    const Json* v = find(key);
    if (!v || !v->is_array()) return out;
    for (const Json& n : *v) {
      if (!n.is_number()) return {};
      out.push_back(n.get<double>());
    }
    return out;
  }
  std::vector<double> numbers(std::string_view key) const {
    std::vector<double> out;
    if (!find(key)) return out;
    for (const Json& v : list(key)) {
      if (!v.is_number()) fail(key, "must hold numbers only");
      out.push_back(v.get<double>());
    }
    return out;
  }

 private:
  const Json& value_;
  std::string where_;
};

// A value's JSON text, for telling whether a record writes back as it was read: a text of a
// name's bytes that are no UTF-8 is written, as JSON cannot hold it, with U+FFFD for each such
// byte (both sides hold the same text).
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Markup read_markup(const Json& entry) {
  Markup item;
  if (!entry.is_object()) {
    item.as_read = entry;
    return item;
  }
  for (const auto& [key, value] : entry.items()) {
    if (key != "type")
      item.fields[key] = value;
    else if (value.is_string())
      item.kind = value.get<std::string>();
    else if (!value.is_null())
      item.kind = value.dump();
  }
  if (json_text(to_json(item)) != json_text(entry)) item.as_read = entry;
  return item;
}

Band read_band(const Json& entry) {
  Band band;
  if (!entry.is_object()) {
    band.as_read = entry;
    return band;
  }
  // Each value is looked up once; absent and null count alike.
  const auto field = [&entry](const char* key) -> const Json* {
    const auto it = entry.find(key);
    return it == entry.end() || it->is_null() ? nullptr : &*it;
  };
  const auto number = [&](const char* key, double& out) {
    const Json* value = field(key);
    if (!value) return;
    if (value->is_number())
      out = value->get<double>();
    else if (!band.unreadable)
      band.unreadable = std::string(key) + " must be a number";
  };
  if (const Json* label = field("base_series_label"); label && label->is_string())
    band.base_series_label = label->get<std::string>();
  // Any other value (text, a fraction, a negative number) leaves the label alone to name the
  // series; the entry is then written back as read.
  if (const Json* index = field("base_series_index");
      index && index->is_number_integer() && index->get<std::int64_t>() >= 0)
    band.base_series_index = index->get<std::size_t>();
  number("percentage", band.percentage);
  number("start_time", band.start_time);
  number("end_time", band.end_time);
  if (const Json* mode = field("mode"); mode && mode->is_string())
    band.mode = mode->get<std::string>();
  if (field("absolute")) number("absolute", band.absolute.emplace());
  if (const Json* mask = field("mask_enabled"); mask && mask->is_boolean())
    band.mask_enabled = mask->get<bool>();
  if (json_text(to_json(band)) != json_text(entry)) band.as_read = entry;
  return band;
}

namespace {

// Where the values of one tab or cell record that cannot be read are noted.
class Flaws {
 public:
  Flaws(std::vector<ReadFlaw>& out, std::string where, std::string path)
      : out_(out), where_(std::move(where)), path_(std::move(path)) {}
  // Runs `read`; a value it cannot read is noted, and what `read` had not set stays as it was.
  template <class Read>
  void leniently(Read&& read) {
    try {
      read();
    } catch (const ManifestError& e) {
      note(e.what());
    }
  }
  // `message` names the value by its place in the manifest: the problem names it within the
  // record.
  void note(std::string_view message) {
    std::string problem(message);
    if (message.starts_with(path_ + "."))
      problem = message.substr(path_.size() + 1);
    else if (message.starts_with(path_ + " "))
      problem = "the record" + std::string(message.substr(path_.size()));
    add(std::move(problem));
  }
  // `problem` names the value within the record.
  void add(std::string problem) { out_.push_back({where_, std::move(problem), path_}); }

 private:
  std::vector<ReadFlaw>& out_;
  std::string where_;
  std::string path_;
};

// A series record: each value it cannot read takes its default.
Series read_series(const Json& value, const std::string& where, Flaws& flaws) {
  const Record r(value, where);
  Series s;
  s.as_read = value;
  flaws.leniently([&] { s.label = r.optional_text("label").value_or(""); });
  flaws.leniently([&] { s.enabled = r.flag("enabled", true); });
  flaws.leniently([&] { s.column = r.optional_text("column"); });
  flaws.leniently([&] { s.display_name = r.optional_text("display_name"); });
  flaws.leniently([&] { s.file_id = r.optional_text("file_id"); });
  flaws.leniently([&] { s.orphaned = r.flag("orphaned", false); });
  const Json* read_factors = nullptr;
  flaws.leniently([&] { read_factors = r.mapping("transforms"); });
  if (read_factors) {
    // A factor that is no number takes its identity value.
    Json factors = Json::object();
    for (const auto& [name, factor] : read_factors->items()) {
      if (factor.is_number())
        factors[name] = factor;
      else
        flaws.leniently([&] { r.fail("transforms." + name, "must be a number"); });
    }
    TransformValues& values = s.transforms.emplace();
    for (const auto& factor : transform_factors)
      if (const auto it = factors.find(factor.name); it != factors.end())
        values.*factor.value = it->get<double>();
    if (json_text(transform_json(values)) != json_text(factors))
      s.transforms_as_read = std::move(factors);
  }
  flaws.leniently([&] {
    if (r.find("use_timestamp")) s.use_timestamp = r.flag("use_timestamp", false);
  });
  flaws.leniently([&] {
    if (const Json* metadata = r.mapping("metadata")) s.metadata = *metadata;
  });
  flaws.leniently([&] { s.datetime_offset = r.optional_number("datetime_offset"); });
  flaws.leniently([&] {
    // A type the program does not know draws as a line.
    if (const auto type = r.optional_text("series_type"))
      s.series_type = parse_series_type(*type).value_or(SeriesType::Line);
  });
  flaws.leniently([&] { s.y_axis2 = r.flag("y_axis2", false); });
  flaws.leniently([&] { s.link_x_files = r.flag("link_x_files", false); });
  flaws.leniently([&] {
    const auto color = r.optional_text("color");
    if (color && !is_series_colour_text(*color)) r.fail("color", "must be a colour as #rrggbb");
    s.color = color;
  });
  return s;
}

// A cell record: each setting whose value cannot be read is left out, and the cell keeps what
// a new cell has of it. A record whose index names no cell of the grid keeps that index where
// it fits an int, else -1: no cell has either, and the rebuild leaves the record out.
Cell read_cell(const Record& r, Flaws& flaws, const ModuleSettingReader& read_setting) {
  Cell cell;
  flaws.leniently([&] {
    if (!r.find("index")) return;
    cell.index = -1;
    const std::int64_t index = r.integer("index");
    if (index >= std::numeric_limits<int>::min() && index <= std::numeric_limits<int>::max())
      cell.index = static_cast<int>(index);
    if (index < 0 || index >= max_grid_rows * max_grid_cols)
      r.fail("index", fmt::format("{} names no cell of the grid", index));
  });
  flaws.leniently([&] {
    if (!r.find("series")) return;
    const Json& series = r.list("series");
    for (std::size_t i = 0; i < series.size(); ++i) {
      const std::string where = fmt::format("{}[{}]", r.place("series"), i);
      if (!series[i].is_object()) {
        // Kept as read, showing nothing.
        flaws.note(where + " must be a mapping");
        Series& kept = cell.series.emplace_back();
        kept.as_read = series[i];
        kept.unshown = "it is no series record";
        continue;
      }
      cell.series.push_back(read_series(series[i], where, flaws));
    }
  });
  flaws.leniently([&] {
    auto limits = r.mapping("axis_limits");
    if (!limits || limits->empty()) return;
    const Record a(*limits, r.place("axis_limits"));
    AxisLimits out{a.number("x_min"), a.number("x_max"), a.number("y_min"), a.number("y_max"),
                   std::nullopt};
    // The second axis's range alone goes with a bad value of its own.
    flaws.leniently([&] {
      if (a.find("y2_min")) out.y2 = std::pair{a.number("y2_min"), a.number("y2_max")};
    });
    cell.axis_limits = out;
  });
  flaws.leniently([&] { cell.y_axis_label = r.optional_text("y_axis_label"); });
  flaws.leniently([&] { cell.y_axis2_label = r.optional_text("y_axis2_label"); });
  flaws.leniently([&] { cell.title = r.optional_text("title"); });
  flaws.leniently([&] {
    auto legend = r.mapping("legend");
    if (!legend || legend->empty()) return;
    const Record l(*legend, r.place("legend"));
    const std::int64_t location = l.integer("location");
    if (location < std::numeric_limits<int>::min() || location > std::numeric_limits<int>::max())
      l.fail("location", "is out of range");
    cell.legend =
        Legend{static_cast<int>(location), l.flag("horizontal", false), l.flag("outside", false),
               l.flag("sorted", false), l.flag("visible", true)};
  });
  // Each entry is read leniently and checked when the cell is rebuilt: a broken value costs
  // the cell that feature only.
  flaws.leniently([&] {
    if (r.find("confidence_bands"))
      for (const Json& entry : r.list("confidence_bands")) cell.bands.push_back(read_band(entry));
  });
  flaws.leniently([&] {
    if (r.find("annotations"))
      for (const Json& entry : r.list("annotations")) cell.markup.push_back(read_markup(entry));
  });
  Module module;
  module.settings = r.optional_value("analysis_config");
  // Settings that are no mapping are kept as read, for a save to write back; a setting the
  // module cannot use costs the module that setting only.
  if (module.settings && !module.settings->is_object())
    flaws.note(r.place("analysis_config") + " must be a mapping");
  else if (module.settings && read_setting)
    for (auto& [key, value] : module.settings->items())
      if (const auto problem = read_setting(key, value))
        flaws.add("analysis " + key + " " + *problem);
  module.results_table = r.optional_value("stats_overlay_pos");
  module.spectrum = r.optional_value("fft_overlay_pos");
  if (module.settings || module.results_table || module.spectrum) cell.module = std::move(module);
  return cell;
}

// The cell as the user knows it: its place in the grid counted from 1 (a record without an
// index is the first cell's), or for a record that names no cell of the grid, its place in the
// tab's list of cells.
std::string shown_cell(const Json& record, std::size_t position, const std::string& tab) {
  std::size_t shown = position;
  const auto index = record.is_object() ? record.find("index") : record.end();
  if (record.is_object() && (index == record.end() || index->is_null())) shown = 0;
  if (record.is_object() && index != record.end() && index->is_number_integer()) {
    const std::int64_t at = index->get<std::int64_t>();
    if (at >= 0 && at < max_grid_rows * max_grid_cols) shown = static_cast<std::size_t>(at);
  }
  return fmt::format("cell {} of {}", shown + 1, tab);
}

// The name of a book or tab record; one that is no text is noted, and the record takes the
// name a new one in its place gets.
std::string name_of(const Record& r, std::vector<ReadFlaw>& out, const std::string& shown,
                    const std::string& where, std::string fallback) {
  Flaws flaws(out, shown, where);
  flaws.leniently([&] { fallback = r.text("name"); });
  return fallback;
}

Tab read_plot(const Json& value, const std::string& where, std::size_t position,
              const std::string& book, std::vector<ReadFlaw>& out,
              const ModuleSettingReader& read_setting) {
  const Record r(value, where);
  Tab plot;
  plot.name = name_of(r, out, fmt::format("tab {} in book \"{}\"", position + 1, book), where,
                      fmt::format("Plot {}", position + 1));
  const std::string shown = fmt::format("tab \"{}\" in book \"{}\"", plot.name, book);
  Flaws flaws(out, shown, where);
  if (const Json* block = r.find("template")) {
    // A template that is no mapping costs the tab its template only.
    if (block->is_object())
      plot.template_block = *block;
    else
      flaws.note(r.place("template") + " must be a mapping");
  }
  if (!r.find("subplots")) return plot;
  const Json& subplots = r.list("subplots");
  if (subplots.empty()) return plot;
  const Record g(subplots[0], r.place("subplots") + "[0]");
  if (!g.find("rows") || !g.find("cols")) return plot;  // the tab keeps a new tab's grid
  Grid grid;
  // A size the grid cannot show takes the nearest it can; one that is no number, a single cell.
  const auto size = [&](const char* key, int largest) {
    int n = 1;
    flaws.leniently([&] {
      const std::int64_t read = g.integer(key);
      n = static_cast<int>(std::clamp<std::int64_t>(read, 1, largest));
      if (n != read) g.fail(key, "is out of range");
    });
    return n;
  };
  grid.rows = size("rows", max_grid_rows);
  grid.cols = size("cols", max_grid_cols);
  flaws.leniently([&] { grid.row_ratios = g.numbers("row_ratios"); });
  flaws.leniently([&] { grid.col_ratios = g.numbers("col_ratios"); });
  flaws.leniently([&] {
    if (g.find("time_series_enabled"))
      grid.time_series_enabled = g.flag("time_series_enabled", false);
  });
  flaws.leniently([&] {
    if (!g.find("plots")) return;
    const Json& cells = g.list("plots");
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string path = fmt::format("{}.plots[{}]", r.place("subplots[0]"), i);
      Flaws cell_flaws(out, shown_cell(cells[i], i, shown), path);
      cell_flaws.leniently([&] {
        Cell cell = read_cell(Record(cells[i], path), cell_flaws, read_setting);
        cell.written_before = true;
        const bool again = cell.index >= 0 && std::any_of(grid.plots.begin(), grid.plots.end(),
                                                          [&](const Cell& earlier) {
                                                            return earlier.index == cell.index;
                                                          });
        if (!again) {
          grid.plots.push_back(std::move(cell));
          return;
        }
        // The first record of a cell is shown; a later one is kept as read.
        grid.unshown_cells.push_back({i, cells[i]});
        cell_flaws.note(path +
                        " names the cell of an earlier record: it is kept as read, not shown");
      });
    }
  });
  plot.grid = std::move(grid);
  return plot;
}

Book read_book(const Json& value, const std::string& where, std::size_t position,
               std::vector<ReadFlaw>& flaws, const ModuleSettingReader& read_setting) {
  const Record r(value, where);
  Book book;
  book.name = name_of(r, flaws, fmt::format("book {}", position + 1), where,
                      fmt::format("Book {}", position + 1));
  book.color = r.numbers_or_none("color");
  if (r.find("plots")) {
    book.plots.emplace();
    const Json& plots = r.list("plots");
    for (std::size_t i = 0; i < plots.size(); ++i)
      book.plots->push_back(read_plot(plots[i], fmt::format("{}[{}]", r.place("plots"), i), i,
                                      book.name, flaws, read_setting));
  }
  return book;
}

// The books of a manifest's list from its `first`, as a load reads them.
std::vector<Book> read_books(std::span<const Json> books, std::size_t first,
                             std::vector<ReadFlaw>& flaws,
                             const ModuleSettingReader& read_setting) {
  std::vector<Book> read;
  read.reserve(books.size());
  for (std::size_t i = 0; i < books.size(); ++i)
    read.push_back(read_book(books[i], fmt::format("workspace.plot_books[{}]", first + i),
                             first + i, flaws, read_setting));
  return read;
}

File read_file(const Json& value, const std::string& where) {
  const Record r(value, where);
  File f;
  f.as_read = value;
  f.id = r.optional_text("id").value_or("");
  f.filename = r.text("filename");
  // What the entry holds; its table is checked when it is read.
  if (const Json* columns = r.find("columns");
      columns && columns->is_array() &&
      std::all_of(columns->begin(), columns->end(), [](const Json& c) { return c.is_string(); }))
    f.columns = columns->get<std::vector<std::string>>();
  if (const Json* rows = r.find("rows"); rows && rows->is_number_integer())
    f.rows = rows->get<std::int64_t>();
  f.original_path = r.optional_text("original_path");
  if (const Json* metadata = r.mapping("file_metadata")) f.file_metadata = *metadata;
  if (const Json* folder = r.find("folder")) {
    if (folder->is_string())
      f.folder = folder->get<std::string>();
    else if (folder->is_number() || folder->is_boolean())
      f.folder = folder->dump();
    else
      r.fail("folder", "must be text");
    if (f.folder->empty()) f.folder.reset();
  }
  // Names of channels the file lists; any other entry is passed over.
  if (const auto names = r.mapping("channel_names"))
    for (const auto& [column, name] : names->items())
      if (name.is_string() && !name.get<std::string>().empty() &&
          std::find(f.columns.begin(), f.columns.end(), column) != f.columns.end())
        f.channel_names[column] = name.get<std::string>();
  // Where a file of last data came from only tells what it may follow again: any other value
  // costs nothing else of the record.
  if (const Json* from = r.find("last_data_of");
      from && from->is_string() && !from->get<std::string>().empty())
    f.last_data_of = from->get<std::string>();
  if (r.find("parquet_path")) {
    f.parquet_path = r.text("parquet_path");
  } else if (r.flag("is_lazy", false)) {
    f.older_lazy = true;
  } else {
    r.fail("parquet_path", "is missing");
  }
  return f;
}

}  // namespace

namespace {

Json read_yaml(std::string_view text) {
  try {
    return core::yaml_load(text);
  } catch (const core::YamlError& e) {
    throw ManifestError(std::string("the manifest is not valid YAML: ") + e.what());
  }
}

}  // namespace

Manifest parse_manifest(std::string_view text, const ModuleSettingReader& read_setting) {
  Json tree = read_yaml(text);
  convert_texts(tree, false);
  return manifest_from_tree(tree, read_setting);
}

// The manifest's records but its books, which the caller reads.
namespace {

Manifest manifest_outside_books(const Json& read) {
  if (!read.is_object()) throw ManifestError("the manifest is not a mapping");
  Manifest manifest;
  if (auto it = read.find("version"); it != read.end()) manifest.version = *it;
  if (auto it = read.find("created_at"); it != read.end()) manifest.created_at = *it;
  const Record top(read, "manifest");
  const auto workspace = top.mapping("workspace");
  if (!workspace) top.fail("workspace", "is missing");
  const Record w(*workspace, "workspace");
  const Json& files = w.list("files");
  for (std::size_t i = 0; i < files.size(); ++i)
    manifest.files.push_back(read_file(files[i], fmt::format("workspace.files[{}]", i)));
  w.list("plot_books");
  if (!workspace->contains("ui_state")) w.fail("ui_state", "is missing");
  const Json* ui_state = w.mapping("ui_state");
  manifest.ui_state = ui_state ? *ui_state : Json::object();
  return manifest;
}

}  // namespace

Manifest read_back_manifest(std::string_view written, const Json& tree) {
  try {
    if (const auto line = core::yaml_first_difference(written, tree))
      throw ManifestError(fmt::format("line {} of the manifest reads back as other values", *line));
  } catch (const core::YamlError& e) {
    throw ManifestError(std::string("the manifest is not valid YAML: ") + e.what());
  }
  return manifest_from_tree(tree);
}

namespace {

// The line our writer writes of an empty list of books, and the one it writes before a list that
// holds some.
constexpr std::string_view no_books_line = "\n  plot_books: []\n";
constexpr std::string_view books_line = "\n  plot_books:\n";

// What a book's text costs to write and read back, about a line's worth a unit.
std::size_t book_weight(const Book& book) {
  std::size_t weight = 1;
  if (book.plots)
    for (const Tab& tab : *book.plots) {
      weight += 1;
      if (tab.grid)
        for (const Cell& cell : tab.grid->plots) weight += 1 + cell.series.size();
    }
  return weight;
}

}  // namespace

ManifestWriter::ManifestWriter(const Manifest& manifest, std::string_view created_at,
                               std::size_t threads)
    : manifest_(manifest), created_at_(created_at) {
  // Two shares for each thread, none of less than a few hundred units: what waking a thread
  // costs is then small beside its share, and a thread a busy machine holds up leaves its second
  // share to the first thread that comes free. A small manifest is one share, on one thread.
  constexpr std::size_t least_share_weight = 512;
  const auto& books = manifest.plot_books;
  std::vector<std::size_t> weights;
  weights.reserve(books.size());
  std::size_t total = 0;
  for (const Book& book : books) total += weights.emplace_back(book_weight(book));
  const std::size_t goal_shares =
      std::clamp<std::size_t>(total / least_share_weight, 1, std::max<std::size_t>(2 * threads, 1));
  std::size_t first = 0, weight_before = 0;
  for (std::size_t k = 1; k <= goal_shares; ++k) {
    std::size_t last = first;
    while (last < books.size() && (k == goal_shares || weight_before < total * k / goal_shares))
      weight_before += weights[last++];
    if (last > first || k == 1) shares_.push_back({first, last, {}, false});
    first = last;
  }
  claimed_ = std::make_unique<std::atomic<bool>[]>(shares_.size());
}

ManifestWriter::~ManifestWriter() = default;

namespace {

// Whether `read` finds what it reads as written: what does not is read again whole in check(),
// for where and why.
template <typename Read>
bool reads_back(const Read& read) {
  try {
    return read();
  } catch (const core::YamlError&) {
  } catch (const ManifestError&) {
  }
  return false;
}

}  // namespace

void ManifestWriter::write(std::size_t part) {
  if (claimed_[part].exchange(true)) return;
  Share& share = shares_[part];
  // The records are made, read back and let go of here, on one thread, while in its cache; the
  // text is handed over as soon as it is written, whatever comes of it.
  std::vector<Json> records;
  {
    const core::AtExit written([&] {
      std::lock_guard lock(mutex_);
      if (++written_ == shares_.size()) all_written_.notify_all();
    });
    records.reserve(share.last - share.first);
    for (std::size_t b = share.first; b < share.last; ++b)
      records.push_back(stored_json(manifest_.plot_books[b]));
    if (!records.empty())
      share.text = core::yaml_dump_items(records, 2, core::YamlKeyOrder::inserted);
  }
  share.same = records.empty() || reads_back([&] {
                 if (core::yaml_first_difference(share.text, std::span<const Json>(records)))
                   return false;
                 std::vector<ReadFlaw> flaws;
                 read_books(records, share.first, flaws, {});
                 return true;
               });
}

std::string ManifestWriter::text() {
  const Json tree = manifest_json_without_books(manifest_, created_at_);
  const std::string outside = core::yaml_dump(tree, core::YamlKeyOrder::inserted);
  outside_same_ = reads_back([&] {
    if (core::yaml_first_difference(outside, tree)) return false;
    manifest_outside_books(tree);
    return true;
  });
  // The shares no other thread has taken, from the last down, as the others take them from the
  // first up.
  for (std::size_t part = shares_.size(); part-- > 0;) write(part);
  std::unique_lock lock(mutex_);
  all_written_.wait(lock, [&] { return written_ == shares_.size(); });
  std::size_t books_size = 0;
  for (const Share& share : shares_) books_size += share.text.size();
  if (books_size == 0) return outside;
  const std::size_t at = outside.find(no_books_line);
  std::string text;
  text.reserve(outside.size() + books_size);
  text.append(outside, 0, at).append(books_line);
  for (const Share& share : shares_) text += share.text;
  text.append(outside, at + no_books_line.size());
  return text;
}

void ManifestWriter::check() const {
  const bool same = outside_same_ && std::all_of(shares_.begin(), shares_.end(),
                                                 [](const Share& share) { return share.same; });
  if (same) return;
  const Json tree = manifest_json(manifest_, created_at_);
  read_back_manifest(core::yaml_dump(tree, core::YamlKeyOrder::inserted), tree);
}

Manifest manifest_from_tree(const Json& read, const ModuleSettingReader& read_setting) {
  Manifest manifest = manifest_outside_books(read);
  const Json& books = read["workspace"]["plot_books"];
  manifest.plot_books =
      read_books(books.get_ref<const Json::array_t&>(), 0, manifest.flaws, read_setting);
  return manifest;
}

}  // namespace trazzo::document
