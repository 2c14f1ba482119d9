#pragma once
// Themes: Dear ImGui colour and style overrides plus the plotting engine's own colour and
// style overrides. A theme attaches to the viewport or to any item; while an item draws,
// its theme sits on top of its ancestors' ones, so the innermost theme wins.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

namespace trazzo::gui {

using StyleValue = std::variant<float, ImVec2>;

// Colour roles of the plotting engine in Theme::plot_colors; the innermost theme wins.
enum PlotColorRole : int {
  kColorLine,  // series line (and marker outline)
  kColorFill,  // band and marker fill
  kColorFrameBg,
  kColorPlotBg,
  kColorPlotBorder,
  kColorLegendBg,
  kColorLegendBorder,
  kColorLegendText,
  kColorTitleText,
  kColorInlayText,
  kColorAxisText,
  kColorAxisGrid,
  kColorAxisTick,
};

struct Theme {
  std::vector<std::pair<ImGuiCol, ImVec4>> colors;
  std::vector<std::pair<ImGuiStyleVar, StyleValue>> styles;
  // Keyed by the plotting engine's own colour and style enums.
  std::vector<std::pair<int, ImVec4>> plot_colors;
  std::vector<std::pair<int, StyleValue>> plot_styles;

  Theme& color(ImGuiCol role, ImVec4 value);
  Theme& style(ImGuiStyleVar var, StyleValue value);
  Theme& plot_color(int role, ImVec4 value);
  Theme& plot_style(int var, StyleValue value);
};

// Pushes a theme for the length of a scope.
class ThemeScope {
 public:
  explicit ThemeScope(const Theme* theme);
  ~ThemeScope();
  ThemeScope(const ThemeScope&) = delete;
  ThemeScope& operator=(const ThemeScope&) = delete;

 private:
  const Theme* theme_;
};

// The innermost plot colour or style override among the themes applied right now.
std::optional<ImVec4> current_plot_color(int role);
std::optional<StyleValue> current_plot_style(int var);

}  // namespace trazzo::gui
