#pragma once
// The active colour theme on screen: the theme managers (shared Dear ImGui themes that items
// carry and that are recoloured in place on a switch), the colours registered to follow a
// switch, the switch callbacks, and the colour getters the rest of the program reads.
// UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "gui/theme.hpp"
#include "gui/theme_engine.hpp"

namespace trazzo::gui {

ImVec4 to_imvec4(const Rgba& color);

class Appearance {
 public:
  using Getter = std::function<ImVec4()>;

  explicit Appearance(std::filesystem::path themes_folder = gui::themes_folder());

  const ThemeRegistry& registry() const { return registry_; }
  const std::string& current_theme_id() const { return current_id_; }
  const ResolvedTheme& current() const { return registry_.get(current_id_); }

  // The theme managers. Each keeps its identity for the whole run; a switch refills it.
  std::shared_ptr<Theme> main_theme() const { return main_; }
  std::shared_ptr<Theme> border_theme() const { return border_; }
  std::shared_ptr<Theme> no_border_theme() const { return no_border_; }
  std::shared_ptr<Theme> book_tab_bar_theme() const { return book_tab_bar_; }
  std::shared_ptr<Theme> search_button_theme() const { return search_button_; }

  // Switches every manager, then every registered colour (in registration order), then runs
  // the callbacks. An unknown id switches to the default theme.
  void set_global_theme(std::string_view id);

  // `theme`'s colour `role` is set from `getter` now and after every switch.
  void register_theme_color(const std::shared_ptr<Theme>& theme, ImGuiCol role, Getter getter);
  void register_theme_switch_callback(std::function<void()> callback);

  // Colour getters of the active theme.
  ImVec4 color(std::string_view role) const { return to_imvec4(current().role(role)); }
  ImVec4 text_color() const { return color("text"); }
  ImVec4 disabled_text_color() const { return color("text_disabled"); }
  ImVec4 panel_border_color() const { return color("panel_border"); }
  ImVec4 muted_text_color() const { return color("muted_text"); }
  ImVec4 plus_button_text() const { return color("plus_button_text"); }
  ImVec4 error_color() const { return color("error"); }
  ImVec4 success_color() const { return color("success"); }
  ImVec4 warning_color() const { return color("warning"); }
  ImVec4 info_color() const { return color("info"); }
  ImVec4 imgui_color(std::string_view slot) const;

 private:
  struct Registered {
    std::weak_ptr<Theme> theme;
    ImGuiCol role;
    Getter getter;
  };
  void fill_managers();

  ThemeRegistry registry_;
  std::string current_id_{default_theme_id};
  std::shared_ptr<Theme> main_ = std::make_shared<Theme>();
  std::shared_ptr<Theme> border_ = std::make_shared<Theme>();
  std::shared_ptr<Theme> no_border_ = std::make_shared<Theme>();
  std::shared_ptr<Theme> book_tab_bar_ = std::make_shared<Theme>();
  std::shared_ptr<Theme> search_button_ = std::make_shared<Theme>();
  std::vector<Registered> registered_;
  std::vector<std::function<void()>> callbacks_;
};

// Sets `color`'s entry for `role` in `theme`, adding it when missing.
void set_theme_color(Theme& theme, ImGuiCol role, ImVec4 color);

}  // namespace trazzo::gui
