#include "gui/theme.hpp"

#include <ranges>

namespace trazzo::gui {

namespace {

// Themes applied by the draw pass in progress, outermost first (UI thread only).
std::vector<const Theme*>& active_themes() {
  static std::vector<const Theme*> themes;
  return themes;
}

template <class V>
std::optional<V> innermost(int key, std::vector<std::pair<int, V>> Theme::*list) {
  for (const Theme* theme : active_themes() | std::views::reverse)
    for (const auto& [k, value] : (theme->*list) | std::views::reverse)
      if (k == key) return value;
  return std::nullopt;
}

}  // namespace

Theme& Theme::color(ImGuiCol role, ImVec4 value) {
  colors.emplace_back(role, value);
  return *this;
}

Theme& Theme::style(ImGuiStyleVar var, StyleValue value) {
  styles.emplace_back(var, value);
  return *this;
}

Theme& Theme::plot_color(int role, ImVec4 value) {
  plot_colors.emplace_back(role, value);
  return *this;
}

Theme& Theme::plot_style(int var, StyleValue value) {
  plot_styles.emplace_back(var, value);
  return *this;
}

ThemeScope::ThemeScope(const Theme* theme) : theme_(theme) {
  if (!theme_) return;
  for (const auto& [role, value] : theme_->colors) ImGui::PushStyleColor(role, value);
  for (const auto& [var, value] : theme_->styles)
    std::visit([var](auto v) { ImGui::PushStyleVar(var, v); }, value);
  active_themes().push_back(theme_);
}

ThemeScope::~ThemeScope() {
  if (!theme_) return;
  active_themes().pop_back();
  ImGui::PopStyleVar(static_cast<int>(theme_->styles.size()));
  ImGui::PopStyleColor(static_cast<int>(theme_->colors.size()));
}

std::optional<ImVec4> current_plot_color(int role) { return innermost(role, &Theme::plot_colors); }

std::optional<StyleValue> current_plot_style(int var) {
  return innermost(var, &Theme::plot_styles);
}

}  // namespace trazzo::gui
