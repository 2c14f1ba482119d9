#pragma once
// Colour themes: the definition format (a palette referred to as "$name" from the ImGui,
// plot and application sections and from the colour cycles), its resolution into concrete
// RGBA colours, user themes merged onto a built-in one, and the registry of every theme the
// user can choose. Pure data: nothing here touches the GUI.

#include <array>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace trazzo::gui {

using Json = nlohmann::ordered_json;
// Red, green, blue and alpha, 0-255 by convention (not clamped).
using Rgba = std::array<int, 4>;
using FloatRgba = std::array<double, 4>;

class ThemeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One colour written in a theme, read against a palette: "#rrggbb", "#rrggbbaa", "transparent",
// "$name", "$name@aa", or a list of 3 or 4 numbers on the 0-255 scale.
Rgba parse_color(const Json& value, const Json& palette);
FloatRgba to_float(const Rgba& color);
// The colour `amount` of the way from `onto` towards `color`, as "#rrggbb" (alpha ignored).
std::string mix(const Json& color, const Json& onto, double amount);
// accent_colors, vline_colors, hline_colors (rotated left by 3), linked_vline_colors (by 6).
Json line_cycles(const Json& accents);

inline constexpr std::array<std::string_view, 6> color_cycle_keys = {
    "series_colors", "accent_colors",       "vline_colors",
    "hline_colors",  "linked_vline_colors", "group_colors"};

struct ResolvedTheme {
  std::string label;
  std::string variant;
  std::vector<std::pair<std::string, Rgba>> imgui;
  std::vector<std::pair<std::string, Rgba>> implot;
  std::vector<std::pair<std::string, Rgba>> app;
  std::vector<std::pair<Rgba, std::string>> book_colors;
  std::vector<std::pair<std::string, std::vector<Rgba>>> cycles;  // in color_cycle_keys order

  // Throws ThemeError for a role the theme lacks.
  const Rgba& role(std::string_view name) const;
  const std::vector<Rgba>& cycle(std::string_view key) const;
};

ResolvedTheme resolve_definition(const Json& definition);
// The override laid onto a copy of the base: label from "name" or "label", palette and the
// three sections entry by entry, book colours and cycles replaced whole.
Json merge_definition(const Json& base, const Json& override_definition);

inline constexpr std::string_view default_theme_id = "dark";
// The ids of the built-in themes, in list order: "dark", "light", "paper".
std::vector<std::string> builtin_theme_ids();
// A new, unresolved definition of a built-in theme; throws ThemeError for another id.
Json builtin_definition(std::string_view id);

// Every theme the user can choose: the built-ins, then the user themes of `themes_folder`
// (*.json, in name order; a file whose id is a built-in's replaces nothing and is skipped;
// a broken file is logged and skipped).
class ThemeRegistry {
 public:
  explicit ThemeRegistry(const std::filesystem::path& themes_folder);
  bool contains(std::string_view id) const;
  const ResolvedTheme& get(std::string_view id) const;  // unknown ids give the default theme
  // (id, label) in list order.
  std::vector<std::pair<std::string, std::string>> available() const;

 private:
  std::vector<std::pair<std::string, ResolvedTheme>> themes_;
};

// ~/.trazzo/themes
std::filesystem::path themes_folder();

}  // namespace trazzo::gui
