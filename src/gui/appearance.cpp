#include "gui/appearance.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/logging.hpp"
#include "gui/widgets.hpp"

namespace trazzo::gui {

namespace {

// The theme slots that Dear ImGui 1.86 has, by the names theme definitions use.
std::optional<ImGuiCol> imgui_slot(std::string_view name) {
  static const std::vector<std::pair<std::string_view, ImGuiCol>> slots = {
      {"text", ImGuiCol_Text},
      {"text_disabled", ImGuiCol_TextDisabled},
      {"window_bg", ImGuiCol_WindowBg},
      {"child_bg", ImGuiCol_ChildBg},
      {"popup_bg", ImGuiCol_PopupBg},
      {"border", ImGuiCol_Border},
      {"border_shadow", ImGuiCol_BorderShadow},
      {"frame_bg", ImGuiCol_FrameBg},
      {"frame_bg_hovered", ImGuiCol_FrameBgHovered},
      {"frame_bg_active", ImGuiCol_FrameBgActive},
      {"title_bg", ImGuiCol_TitleBg},
      {"title_bg_active", ImGuiCol_TitleBgActive},
      {"title_bg_collapsed", ImGuiCol_TitleBgCollapsed},
      {"menu_bar_bg", ImGuiCol_MenuBarBg},
      {"scrollbar_bg", ImGuiCol_ScrollbarBg},
      {"scrollbar_grab", ImGuiCol_ScrollbarGrab},
      {"scrollbar_grab_hovered", ImGuiCol_ScrollbarGrabHovered},
      {"scrollbar_grab_active", ImGuiCol_ScrollbarGrabActive},
      {"check_mark", ImGuiCol_CheckMark},
      {"slider_grab", ImGuiCol_SliderGrab},
      {"slider_grab_active", ImGuiCol_SliderGrabActive},
      {"button", ImGuiCol_Button},
      {"button_hovered", ImGuiCol_ButtonHovered},
      {"button_active", ImGuiCol_ButtonActive},
      {"header", ImGuiCol_Header},
      {"header_hovered", ImGuiCol_HeaderHovered},
      {"header_active", ImGuiCol_HeaderActive},
      {"separator", ImGuiCol_Separator},
      {"separator_hovered", ImGuiCol_SeparatorHovered},
      {"separator_active", ImGuiCol_SeparatorActive},
      {"resize_grip", ImGuiCol_ResizeGrip},
      {"resize_grip_hovered", ImGuiCol_ResizeGripHovered},
      {"resize_grip_active", ImGuiCol_ResizeGripActive},
      {"tab", ImGuiCol_Tab},
      {"tab_hovered", ImGuiCol_TabHovered},
      {"tab_selected", ImGuiCol_TabActive},
      {"tab_dimmed", ImGuiCol_TabUnfocused},
      {"tab_dimmed_selected", ImGuiCol_TabUnfocusedActive},
      {"plot_lines", ImGuiCol_PlotLines},
      {"plot_lines_hovered", ImGuiCol_PlotLinesHovered},
      {"plot_histogram", ImGuiCol_PlotHistogram},
      {"plot_histogram_hovered", ImGuiCol_PlotHistogramHovered},
      {"table_header_bg", ImGuiCol_TableHeaderBg},
      {"table_border_strong", ImGuiCol_TableBorderStrong},
      {"table_border_light", ImGuiCol_TableBorderLight},
      {"table_row_bg", ImGuiCol_TableRowBg},
      {"table_row_bg_alt", ImGuiCol_TableRowBgAlt},
      {"text_selected_bg", ImGuiCol_TextSelectedBg},
      {"drag_drop_target", ImGuiCol_DragDropTarget},
      {"nav_cursor", ImGuiCol_NavHighlight},
      {"nav_windowing_highlight", ImGuiCol_NavWindowingHighlight},
      {"nav_windowing_dim_bg", ImGuiCol_NavWindowingDimBg},
      {"modal_window_dim_bg", ImGuiCol_ModalWindowDimBg},
  };
  for (const auto& [slot_name, col] : slots)
    if (slot_name == name) return col;
  return std::nullopt;  // slots this Dear ImGui lacks (overlines are drawn by the tab bar)
}

// The plotting engine's colour slots, by the names theme definitions use.
std::optional<PlotColorRole> plot_slot(std::string_view name) {
  static const std::vector<std::pair<std::string_view, PlotColorRole>> slots = {
      {"line", kColorLine},
      {"fill", kColorFill},
      {"frame_bg", kColorFrameBg},
      {"plot_bg", kColorPlotBg},
      {"plot_border", kColorPlotBorder},
      {"legend_bg", kColorLegendBg},
      {"legend_border", kColorLegendBorder},
      {"legend_text", kColorLegendText},
      {"title_text", kColorTitleText},
      {"inlay_text", kColorInlayText},
      {"axis_text", kColorAxisText},
      {"axis_grid", kColorAxisGrid},
      {"axis_tick", kColorAxisTick},
  };
  for (const auto& [slot_name, role] : slots)
    if (slot_name == name) return role;
  return std::nullopt;
}

}  // namespace

ImVec4 to_imvec4(const Rgba& color) {
  const FloatRgba f = to_float(color);
  return ImVec4(static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2]),
                static_cast<float>(f[3]));
}

void set_theme_color(Theme& theme, ImGuiCol role, ImVec4 color) {
  for (auto& [col, value] : theme.colors)
    if (col == role) {
      value = color;
      return;
    }
  theme.colors.emplace_back(role, color);
}

Appearance::Appearance(std::filesystem::path folder) : registry_(folder) { fill_managers(); }

ImVec4 Appearance::imgui_color(std::string_view slot) const {
  for (const auto& [name, color] : current().imgui)
    if (name == slot) return to_imvec4(color);
  throw ThemeError("No ImGui colour slot " + std::string(slot));
}

void Appearance::fill_managers() {
  const ResolvedTheme& theme = current();
  main_->colors.clear();
  for (const auto& [name, color] : theme.imgui)
    if (auto slot = imgui_slot(name)) main_->colors.emplace_back(*slot, to_imvec4(color));
  // Plot frames take the window's frame colour unless the theme names one of their own.
  main_->plot_colors.clear();
  for (const auto& [name, color] : theme.imgui)
    if (name == "frame_bg") main_->plot_color(kColorFrameBg, to_imvec4(color));
  for (const auto& [name, color] : theme.implot)
    if (auto slot = plot_slot(name)) main_->plot_color(*slot, to_imvec4(color));

  *border_ = Theme{};
  border_->color(ImGuiCol_Border, color("panel_border")).style(ImGuiStyleVar_PopupBorderSize, 1.0f);
  border_->style(ImGuiStyleVar_WindowBorderSize, 1.0f);

  // Input frames get an outline that stands out from every ground of the theme.
  input_frame_theme() = Theme{};
  input_frame_theme()
      .color(ImGuiCol_Border, color("frame_border"))
      .color(ImGuiCol_BorderShadow, ImVec4(0, 0, 0, 0))
      .style(ImGuiStyleVar_FrameBorderSize, 1.0f);

  *no_border_ = Theme{};
  no_border_->style(ImGuiStyleVar_FrameBorderSize, 0.0f)
      .style(ImGuiStyleVar_WindowBorderSize, 0.0f);

  *book_tab_bar_ = Theme{};
  book_tab_bar_->color(ImGuiCol_Tab, color("book_tab"))
      .color(ImGuiCol_TabHovered, color("book_tab_hovered"))
      .color(ImGuiCol_TabActive, color("book_tab_selected"))
      .color(ImGuiCol_TabUnfocused, color("book_tab"))
      .color(ImGuiCol_TabUnfocusedActive, color("book_tab_selected"))
      .color(ImGuiCol_Text, color("book_tab_text"))
      .color(ImGuiCol_PopupBg, color("book_tab_popup_bg"));

  *search_button_ = Theme{};
  search_button_->color(ImGuiCol_Button, color("search_button"))
      .color(ImGuiCol_ButtonHovered, color("search_button_hovered"))
      .color(ImGuiCol_ButtonActive, color("search_button_active"));
}

void Appearance::set_global_theme(std::string_view id) {
  current_id_ = registry_.contains(id) ? std::string(id) : std::string(default_theme_id);
  fill_managers();
  std::erase_if(registered_, [](const Registered& r) { return r.theme.expired(); });
  for (const Registered& r : registered_)
    if (auto theme = r.theme.lock()) set_theme_color(*theme, r.role, r.getter());
  const auto callbacks = callbacks_;  // a callback registered now runs from the next switch
  for (const auto& callback : callbacks) {
    try {
      callback();
    } catch (const std::exception& e) {
      core::error_logger().error("Theme switch callback failed: {}", e.what());
    }
  }
}

void Appearance::register_theme_color(const std::shared_ptr<Theme>& theme, ImGuiCol role,
                                      Getter getter) {
  set_theme_color(*theme, role, getter());
  registered_.push_back({theme, role, std::move(getter)});
}

void Appearance::register_theme_switch_callback(std::function<void()> callback) {
  callbacks_.push_back(std::move(callback));
}

}  // namespace trazzo::gui
