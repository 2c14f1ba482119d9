#include "templates/template_manager.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/python_json.hpp"
#include "core/strings.hpp"
#include "core/utf8_path.hpp"
#include "core/yaml.hpp"
#include "document/document.hpp"

namespace trazzo::templates {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr std::size_t max_recent = 10;
constexpr std::size_t max_favourites = 5;
const char* const not_a_template = "Not a valid trazzo template file";

std::vector<std::string> read_list(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> entries;
  try {
    const Json value = Json::parse(text.str());
    if (!value.is_array()) return {};
    for (const auto& entry : value) {
      if (entry.is_string()) entries.push_back(entry.get<std::string>());
    }
  } catch (const Json::exception&) {
    return {};
  }
  return entries;
}

void write_list(const fs::path& file, const std::vector<std::string>& entries) {
  core::write_file_atomically(file, core::dump_python_json(Json(entries), std::nullopt));
}

void remove_first(std::vector<std::string>& list, const std::string& value) {
  const auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

// ---- mapping -> record ----------------------------------------------------

std::string describe(const Json& v) { return v.is_null() ? "None" : v.dump(); }

const Json* find(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it == map.end() ? nullptr : &*it;
}

std::string text_field(const Json& map, const char* key, const std::string& fallback) {
  const Json* v = find(map, key);
  if (!v) return fallback;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_null()) return "";
  if (v->is_boolean()) return v->get<bool>() ? "True" : "False";
  if (v->is_number_float()) return core::python_float_repr(v->get<double>());
  if (v->is_number()) return v->dump();
  throw TemplateError(std::string("'") + key + "' is not text: " + describe(*v));
}

std::vector<std::string> text_list(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (!v || v->is_null()) return {};
  if (!v->is_array())
    throw TemplateError(std::string("'") + key + "' is not a list: " + describe(*v));
  std::vector<std::string> out;
  for (const auto& item : *v) {
    if (item.is_string())
      out.push_back(item.get<std::string>());
    else if (item.is_number() || item.is_boolean())
      out.push_back(item.dump());
    else
      throw TemplateError(std::string("'") + key +
                          "' holds a value that is not text: " + describe(item));
  }
  return out;
}

const Json& mapping(const Json& map, const char* key) {
  static const Json empty = Json::object();
  const Json* v = find(map, key);
  if (!v) return empty;
  if (!v->is_object())
    throw TemplateError(std::string("'") + key + "' is not a mapping: " + describe(*v));
  return *v;
}

bool flag(const Json& map, const char* key, bool fallback) {
  const Json* v = find(map, key);
  if (!v) return fallback;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_null()) return false;
  if (v->is_number()) return v->get<double>() != 0;
  throw TemplateError(std::string("'") + key + "' is not a boolean: " + describe(*v));
}

std::optional<double> limit(const Json& map, const char* key) {
  const Json* v = find(map, key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_number())
    throw TemplateError(std::string("'") + key + "' is not a number: " + describe(*v));
  return v->get<double>();
}

int integer(const Json& map, const char* key, int fallback) {
  const Json* v = find(map, key);
  if (!v) return fallback;
  if (v->is_number_integer() && v->get<std::int64_t>() >= INT32_MIN &&
      v->get<std::int64_t>() <= INT32_MAX)
    return static_cast<int>(v->get<std::int64_t>());
  throw TemplateError(std::string("'") + key + "' is not an integer: " + describe(*v));
}

// A real number, or a text that spells one.
double real_value(const Json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string text = v.get<std::string>();
    const std::string trimmed(core::trim(text));
    if (!trimmed.empty()) {
      char* end = nullptr;
      const double d = std::strtod(trimmed.c_str(), &end);
      if (end == trimmed.c_str() + trimmed.size()) return d;
    }
    throw TemplateError("could not convert string to float: '" + text + "'");
  }
  throw TemplateError("value is not a number: " + describe(v));
}

AxisConfig axis(const Json& cell, const char* key) {
  const Json& m = mapping(cell, key);
  AxisConfig a;
  a.label = text_field(m, "label", "");
  a.min = limit(m, "min");
  a.max = limit(m, "max");
  a.auto_ = flag(m, "auto", true);
  a.lock_min = flag(m, "lock_min", false);
  a.lock_max = flag(m, "lock_max", false);
  return a;
}

SubplotConfig cell_from(const Json& c) {
  if (!c.is_object()) throw TemplateError("subplot is not a mapping: " + describe(c));
  SubplotConfig cell;
  if (const Json* pos = find(c, "position")) {
    if (!pos->is_array() || pos->size() != 2 || !(*pos)[0].is_number_integer() ||
        !(*pos)[1].is_number_integer())
      throw TemplateError("'position' is not a pair of integers: " + describe(*pos));
    cell.position = {(*pos)[0].get<int>(), (*pos)[1].get<int>()};
  } else {
    cell.position = {0, 0};
  }
  cell.title = text_field(c, "title", "");
  cell.series_names = text_list(c, "series_names");
  cell.x_axis = axis(c, "x_axis");
  cell.y_axis = axis(c, "y_axis");
  cell.y_axis2 = axis(c, "y_axis2");
  if (const Json* ts = find(c, "transformations")) {
    if (!ts->is_array()) throw TemplateError("'transformations' is not a list: " + describe(*ts));
    for (const auto& t : *ts) {
      if (!t.is_object()) throw TemplateError("transformation is not a mapping: " + describe(t));
      const Json* value = find(t, "value");
      cell.transformations.push_back({text_field(t, "series_pattern", ""),
                                      text_field(t, "operation", "multiply_y"),
                                      value ? real_value(*value) : 1.0});
    }
  }
  cell.scatter_series = text_list(c, "scatter_series");
  cell.stairs_series = text_list(c, "stairs_series");
  cell.y2_series = text_list(c, "y2_series");
  if (const Json* colours = find(c, "series_colors")) {
    if (!colours->is_array())
      throw TemplateError("'series_colors' is not a list: " + describe(*colours));
    for (const auto& entry : *colours) {
      if (!entry.is_object())
        throw TemplateError("series colour is not a mapping: " + describe(entry));
      SeriesColour colour{text_field(entry, "series_pattern", ""), text_field(entry, "color", "")};
      if (!document::is_series_colour_text(colour.color))
        throw TemplateError("series colour is not of the form #rrggbb: " + describe(entry));
      cell.series_colors.push_back(std::move(colour));
    }
  }
  return cell;
}

Template parse(const Json& data, bool strict) {
  if (!data.is_object() || !data.contains("subplots")) throw TemplateError(not_a_template);
  Template t(text_field(data, "name", "Unnamed Template"));
  t.description = text_field(data, "description", "");
  t.version = text_field(data, "version", "1.0");
  t.created = text_field(data, "created", t.created);
  t.modified = text_field(data, "modified", t.modified);
  const Json& grid = mapping(data, "grid");
  t.grid.rows = integer(grid, "rows", 1);
  t.grid.cols = integer(grid, "cols", 1);
  const Json& cells = data.at("subplots");
  if (!cells.is_array()) throw TemplateError("'subplots' is not a list: " + describe(cells));
  for (const auto& c : cells) {
    if (strict) {
      t.subplots.push_back(cell_from(c));
      continue;
    }
    try {
      t.subplots.push_back(cell_from(c));
    } catch (const std::exception& e) {
      core::debug_logger().warning("Skipping invalid subplot: {}", e.what());
    }
  }
  return t;
}

// ---- record -> mapping ----------------------------------------------------

Json axis_dict(const AxisConfig& a) {
  Json m = Json::object();
  m["label"] = a.label;
  m["auto"] = a.auto_;
  if (a.min) m["min"] = *a.min;
  if (a.max) m["max"] = *a.max;
  if (a.lock_min) m["lock_min"] = true;
  if (a.lock_max) m["lock_max"] = true;
  return m;
}

std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error(
        "cannot open template file", path,
        std::make_error_code(fs::exists(path) ? std::errc::permission_denied
                                              : std::errc::no_such_file_or_directory));
  }
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TemplateManager::TemplateManager(const fs::path& user_folder)
    : template_dir_(user_folder / "templates"),
      recent_file_(user_folder / "recent_templates.json"),
      favourites_file_(user_folder / "favourites.json") {
  ensure_directories();
}

void TemplateManager::ensure_directories() {
  fs::create_directories(template_dir_);
  if (!fs::exists(recent_file_)) save_recent_templates({});
  if (!fs::exists(favourites_file_)) save_favourites({});
  prune_invalid_entries();
}

void TemplateManager::prune_invalid_entries() {
  auto prune = [](const fs::path& file) {
    const auto entries = read_list(file);
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
      std::error_code ec;
      if (fs::exists(core::path_from_utf8(entry), ec)) kept.push_back(entry);
    }
    if (kept.size() < entries.size()) write_list(file, kept);
  };
  prune(recent_file_);
  prune(favourites_file_);
}

std::vector<std::string> TemplateManager::list_templates() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(template_dir_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (core::iends_with(name, ".yaml"))
      out.push_back((template_dir_ / it->path().filename()).string());
  }
  return out;
}

std::vector<std::string> TemplateManager::get_recent_templates() const {
  return read_list(recent_file_);
}

void TemplateManager::add_to_recent(const std::string& filepath) {
  auto recent = get_recent_templates();
  remove_first(recent, filepath);
  recent.insert(recent.begin(), filepath);
  if (recent.size() > max_recent) recent.resize(max_recent);
  save_recent_templates(recent);
}

void TemplateManager::save_recent_templates(const std::vector<std::string>& recent) {
  write_list(recent_file_, recent);
}

std::vector<std::string> TemplateManager::get_favourites() const {
  return read_list(favourites_file_);
}

void TemplateManager::save_favourites(const std::vector<std::string>& favourites) {
  write_list(favourites_file_, favourites);
}

bool TemplateManager::add_favourite(const std::string& filepath) {
  auto favourites = get_favourites();
  if (favourites.size() >= max_favourites) return false;
  remove_first(favourites, filepath);
  favourites.push_back(filepath);
  save_favourites(favourites);
  return true;
}

void TemplateManager::remove_favourite(const std::string& filepath) {
  auto favourites = get_favourites();
  const auto it = std::find(favourites.begin(), favourites.end(), filepath);
  if (it == favourites.end()) return;
  favourites.erase(it);
  save_favourites(favourites);
}

std::string TemplateManager::save_template(Template& tmpl,
                                           const std::optional<std::string>& filename) {
  const fs::path name = filename ? core::path_from_utf8(*filename)
                                 : core::path_from_utf8(sanitize_filename(tmpl.name) + ".yaml");
  const fs::path path = template_dir_ / name;  // an absolute name replaces the folder
  tmpl.modified = local_timestamp();
  core::write_file_atomically(path, core::yaml_dump(template_to_dict(tmpl)));
  const std::string written = path.string();
  add_to_recent(written);
  return written;
}

Template TemplateManager::load_template(const std::string& filepath) {
  Template t =
      dict_to_template(core::yaml_load(read_text_file(core::path_from_utf8(filepath))), true);
  add_to_recent(filepath);
  return t;
}

Template TemplateManager::get_template(const std::string& stem) {
  return load_template((template_dir_ / core::path_from_utf8(stem + ".yaml")).string());
}

Json TemplateManager::template_to_dict(const Template& t) {
  Json d = Json::object();
  d["name"] = t.name;
  d["description"] = t.description;
  d["version"] = t.version;
  d["created"] = t.created;
  d["modified"] = t.modified;
  d["grid"] = Json{{"rows", t.grid.rows}, {"cols", t.grid.cols}};
  d["subplots"] = Json::array();
  for (const auto& c : t.subplots) {
    Json cell = Json::object();
    cell["position"] = Json::array({c.position.first, c.position.second});
    cell["title"] = c.title;
    cell["series_names"] = c.series_names;
    cell["x_axis"] = axis_dict(c.x_axis);
    cell["y_axis"] = axis_dict(c.y_axis);
    if (!c.scatter_series.empty()) cell["scatter_series"] = c.scatter_series;
    if (!c.stairs_series.empty()) cell["stairs_series"] = c.stairs_series;
    if (!c.y2_series.empty()) cell["y2_series"] = c.y2_series;
    if (!c.y2_series.empty() || !c.y_axis2.label.empty() || c.y_axis2.min || c.y_axis2.max)
      cell["y_axis2"] = axis_dict(c.y_axis2);
    if (!c.series_colors.empty()) {
      Json list = Json::array();
      for (const auto& colour : c.series_colors)
        list.push_back(Json{{"series_pattern", colour.series_pattern}, {"color", colour.color}});
      cell["series_colors"] = std::move(list);
    }
    if (!c.transformations.empty()) {
      Json list = Json::array();
      for (const auto& tr : c.transformations)
        list.push_back(Json{{"series_pattern", tr.series_pattern},
                            {"operation", tr.operation},
                            {"value", tr.value}});
      cell["transformations"] = std::move(list);
    }
    d["subplots"].push_back(std::move(cell));
  }
  return d;
}

Template TemplateManager::dict_to_template(const Json& data, bool strict) {
  if (strict) return parse(data, true);
  try {
    return parse(data, false);
  } catch (const std::exception& e) {
    core::debug_logger().warning("Template parsing error: {}", e.what());
    Template placeholder("Error Template");
    placeholder.description = "Partially loaded template";
    return placeholder;
  }
}

TemplateManager& template_manager() {
  static TemplateManager store(core::user_folder());
  return store;
}

std::string TemplateManager::sanitize_filename(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  const std::string_view trimmed = core::trim(out);
  return trimmed.empty() ? "untitled_template" : std::string(trimmed);
}

}  // namespace trazzo::templates
