#include "gui/theme_engine.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <span>
#include <sstream>

#include <fmt/format.h>

#include "core/logging.hpp"
#include "core/paths.hpp"
#include "core/strings.hpp"

namespace trazzo::gui {

namespace embedded {
std::span<const unsigned char> builtin_themes();
}

namespace {

constexpr std::size_t hline_offset = 3;
constexpr std::size_t linked_vline_offset = 6;
// Palette references may name further entries; a longer chain is a loop.
constexpr int max_reference_depth = 32;

int hex_byte(std::string_view text, std::string_view whole) {
  int value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      throw ThemeError(fmt::format("Bad hex digit in '{}'", whole));
    value = value * 16 + digit;
  }
  return value;
}

std::string printed(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string out = "[";
    for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + printed(value[i]);
    return out + "]";
  }
  return value.dump();
}

int component(const Json& value) {
  if (!value.is_number()) throw ThemeError(fmt::format("Bad colour component {}", printed(value)));
  return static_cast<int>(std::trunc(value.get<double>()));
}

Rgba parse_at_depth(const Json& value, const Json& palette, int depth) {
  if (depth > max_reference_depth)
    throw ThemeError(fmt::format("Palette reference loop at '{}'", printed(value)));
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    if (text.starts_with("$")) {
      const std::string_view rest = std::string_view(text).substr(1);
      const auto at = rest.find('@');
      const std::string name(rest.substr(0, at));
      const std::string_view alpha =
          at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
      if (!palette.is_object() || !palette.contains(name))
        throw ThemeError("Unknown palette color '" + text + "'");
      Rgba color = parse_at_depth(palette[name], palette, depth + 1);
      if (!alpha.empty()) color[3] = hex_byte(alpha, text);
      return color;
    }
    if (text == "transparent") return {0, 0, 0, 0};
    if (text.starts_with("#")) {
      std::string digits = text.substr(1);
      if (digits.size() == 6) digits += "ff";
      if (digits.size() != 8) throw ThemeError("Bad hex color '" + text + "'");
      const std::string_view d(digits);
      return {hex_byte(d.substr(0, 2), text), hex_byte(d.substr(2, 2), text),
              hex_byte(d.substr(4, 2), text), hex_byte(d.substr(6, 2), text)};
    }
    throw ThemeError("Bad color '" + text + "'");
  }
  if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
    return {component(value[0]), component(value[1]), component(value[2]),
            value.size() == 4 ? component(value[3]) : 255};
  }
  throw ThemeError("Bad color '" + printed(value) + "'");
}

Json rotated(const Json& list, std::size_t offset) {
  Json out = Json::array();
  if (list.size() <= offset) return list;
  for (std::size_t i = offset; i < list.size(); ++i) out.push_back(list[i]);
  for (std::size_t i = 0; i < offset; ++i) out.push_back(list[i]);
  return out;
}

std::vector<std::pair<std::string, Rgba>> resolve_section(const Json& definition, const char* key,
                                                          const Json& palette) {
  std::vector<std::pair<std::string, Rgba>> out;
  if (!definition.contains(key)) return out;
  const Json& section = definition[key];
  if (!section.is_object()) throw ThemeError(fmt::format("Section '{}' is not a mapping", key));
  for (const auto& [name, value] : section.items())
    out.emplace_back(name, parse_color(value, palette));
  return out;
}

void update_entries(Json& target, const Json& source, const char* key) {
  if (!source.contains(key)) return;
  if (!target.contains(key) || !target[key].is_object()) target[key] = Json::object();
  for (const auto& [name, value] : source[key].items()) target[key][name] = value;
}

const Json& builtin_tables() {
  static const Json tables = [] {
    const auto bytes = embedded::builtin_themes();
    return Json::parse(bytes.begin(), bytes.end());
  }();
  return tables;
}

}  // namespace

Rgba parse_color(const Json& value, const Json& palette) {
  return parse_at_depth(value, palette, 0);
}

FloatRgba to_float(const Rgba& color) {
  return {color[0] / 255.0, color[1] / 255.0, color[2] / 255.0, color[3] / 255.0};
}

std::string mix(const Json& color, const Json& onto, double amount) {
  const Json empty = Json::object();
  const Rgba c = parse_color(color, empty);
  const Rgba o = parse_color(onto, empty);
  std::string out = "#";
  for (int i = 0; i < 3; ++i) {
    const double channel = o[i] + (c[i] - o[i]) * amount;
    out += fmt::format("{:02x}", static_cast<int>(std::nearbyint(channel)));  // ties to even
  }
  return out;
}

Json line_cycles(const Json& accents) {
  Json out = Json::object();
  out["accent_colors"] = accents;
  out["vline_colors"] = accents;
  out["hline_colors"] = rotated(accents, hline_offset);
  out["linked_vline_colors"] = rotated(accents, linked_vline_offset);
  return out;
}

const Rgba& ResolvedTheme::role(std::string_view name) const {
  for (const auto& [key, color] : app)
    if (key == name) return color;
  throw ThemeError(fmt::format("Theme '{}' has no colour role '{}'", label, name));
}

const std::vector<Rgba>& ResolvedTheme::cycle(std::string_view key) const {
  for (const auto& [name, colors] : cycles)
    if (name == key) return colors;
  throw ThemeError(fmt::format("No colour cycle '{}'", key));
}

ResolvedTheme resolve_definition(const Json& definition) {
  const Json palette = definition.contains("palette") ? definition["palette"] : Json::object();
  ResolvedTheme theme;
  theme.label = definition.contains("label") ? definition["label"].get<std::string>() : "Unnamed";
  theme.variant =
      definition.contains("variant") ? definition["variant"].get<std::string>() : "dark";
  theme.imgui = resolve_section(definition, "imgui", palette);
  theme.implot = resolve_section(definition, "implot", palette);
  theme.app = resolve_section(definition, "app", palette);
  if (definition.contains("book_colors")) {
    for (const Json& entry : definition["book_colors"]) {
      if (!entry.is_array() || entry.size() != 2 || !entry[1].is_string())
        throw ThemeError("A book colour is not a pair of a colour and a name");
      theme.book_colors.emplace_back(parse_color(entry[0], palette), entry[1].get<std::string>());
    }
  }
  for (std::string_view key : color_cycle_keys) {
    std::vector<Rgba> colors;
    const std::string k(key);
    if (definition.contains(k))
      for (const Json& value : definition[k]) colors.push_back(parse_color(value, palette));
    theme.cycles.emplace_back(k, std::move(colors));
  }
  return theme;
}

Json merge_definition(const Json& base, const Json& override_definition) {
  Json result = base;
  if (override_definition.contains("name"))
    result["label"] = override_definition["name"];
  else if (override_definition.contains("label"))
    result["label"] = override_definition["label"];
  if (override_definition.contains("variant")) result["variant"] = override_definition["variant"];
  if (!result.contains("palette")) result["palette"] = Json::object();
  for (const char* key : {"palette", "imgui", "implot", "app"})
    update_entries(result, override_definition, key);
  if (override_definition.contains("book_colors"))
    result["book_colors"] = override_definition["book_colors"];
  for (std::string_view key : color_cycle_keys) {
    const std::string k(key);
    if (override_definition.contains(k)) result[k] = override_definition[k];
  }
  return result;
}

std::vector<std::string> builtin_theme_ids() { return {"dark", "light", "paper"}; }

Json builtin_definition(std::string_view id) {
  const Json& tables = builtin_tables();
  const std::string key(id);
  if (!tables.contains(key)) throw ThemeError(fmt::format("No built-in theme '{}'", id));
  const Json& table = tables[key];
  Json definition = Json::object();
  for (const char* k :
       {"label", "variant", "palette", "imgui", "implot", "app", "book_colors", "series_colors"})
    definition[k] = table[k];
  if (id == "light") {
    // Pale opaque tints of two accents for the query and zoom tooltips.
    definition["palette"]["lavender_tint"] = mix("#7287fd", "#eff1f5", 0.35);
    definition["palette"]["rosewater_tint"] = mix("#dc8a78", "#eff1f5", 0.35);
  }
  const Json cycles = line_cycles(table["accents"]);
  for (const auto& [k, v] : cycles.items()) definition[k] = v;
  definition["group_colors"] = table["group_colors"];
  return definition;
}

std::filesystem::path themes_folder() { return core::user_folder() / "themes"; }

ThemeRegistry::ThemeRegistry(const std::filesystem::path& folder) {
  for (const std::string& id : builtin_theme_ids())
    themes_.emplace_back(id, resolve_definition(builtin_definition(id)));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    if (core::to_lower(entry.path().extension().string()) == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return core::to_lower(a.filename().string()) < core::to_lower(b.filename().string());
  });
  for (const auto& file : files) {
    try {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      Json override_definition = Json::parse(text.str());
      if (!override_definition.is_object())
        throw ThemeError("the file does not hold a JSON object");
      const std::string id = file.stem().string();
      std::string base = override_definition.value("base", std::string(default_theme_id));
      const auto ids = builtin_theme_ids();
      if (std::find(ids.begin(), ids.end(), base) == ids.end()) base = default_theme_id;
      if (!override_definition.contains("name") && !override_definition.contains("label"))
        override_definition["name"] = id;
      ResolvedTheme theme =
          resolve_definition(merge_definition(builtin_definition(base), override_definition));
      auto existing = std::find_if(themes_.begin(), themes_.end(),
                                   [&](const auto& t) { return t.first == id; });
      if (existing != themes_.end())
        existing->second = std::move(theme);
      else
        themes_.emplace_back(id, std::move(theme));
    } catch (const std::exception& e) {
      core::error_logger().error("Failed to load theme file {}: {}", file.string(), e.what());
    }
  }
}

bool ThemeRegistry::contains(std::string_view id) const {
  return std::any_of(themes_.begin(), themes_.end(), [&](const auto& t) { return t.first == id; });
}

const ResolvedTheme& ThemeRegistry::get(std::string_view id) const {
  for (const auto& [key, theme] : themes_)
    if (key == id) return theme;
  return get(default_theme_id);
}

std::vector<std::pair<std::string, std::string>> ThemeRegistry::available() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [id, theme] : themes_) out.emplace_back(id, theme.label);
  return out;
}

}  // namespace trazzo::gui
