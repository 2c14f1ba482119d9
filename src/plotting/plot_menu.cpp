#include "plotting/plot_menu.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include "commands/bus.hpp"
#include "gui/dialogs.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"

namespace trazzo::plotting {

template <class C, class... A>
void PlotMenuHandler::dispatch(A&&... args) {
  auto tab = std::dynamic_pointer_cast<PlotTab>(cell_->plot_tab().shared_from_this());
  auto cell = std::static_pointer_cast<PlotCell>(cell_->shared_from_this());
  commands::bus().dispatch(std::make_shared<C>(tab, cell, std::forward<A>(args)...));
}

void PlotMenuHandler::set_legend_visible(bool visible) {
  dispatch<SetLegendVisibleCommand>(visible);
}
void PlotMenuHandler::update_title(const std::string& title) {
  dispatch<SetPlotTitleCommand>(title);
}
void PlotMenuHandler::update_y_label(const std::string& text) { dispatch<SetYLabelCommand>(text); }
void PlotMenuHandler::update_y2_label(const std::string& text) {
  dispatch<SetYLabelCommand>(text, true);
}

void PlotMenuHandler::add_analysis_module(const std::string& module_type) {
  dispatch<AddAnalysisModuleCommand>(module_type);
}
void PlotMenuHandler::remove_analysis_module() { dispatch<RemoveAnalysisModuleCommand>(); }
void PlotMenuHandler::set_stats_table(bool show) { dispatch<SetStatsTableCommand>(show); }
void PlotMenuHandler::configure_analysis(AnalysisValues changes) {
  dispatch<ConfigureAnalysisCommand>(std::move(changes));
}

void PlotMenuHandler::add_vertical_line(double x) {
  if (const auto& action = core::app().services<AnnotationActions>().add_vertical_line)
    action(*cell_, x);
}

void PlotMenuHandler::add_linked_vertical_line(double x) {
  if (const auto& action = core::app().services<AnnotationActions>().add_linked_vertical_line)
    action(*cell_, x);
}

void PlotMenuHandler::add_horizontal_line(double y, plot::AxisSlot y_axis) {
  if (const auto& action = core::app().services<AnnotationActions>().add_horizontal_line)
    action(*cell_, y, y_axis);
}

plot::AxisSlot PlotMenuHandler::hline_target_axis() const {
  bool any_visible = false;
  for (const auto& series : cell_->series_items()) {
    if (!series->enabled()) continue;
    any_visible = true;
    if (series->y_axis != plot::AxisSlot::Y2) return plot::AxisSlot::Y1;
  }
  return any_visible ? plot::AxisSlot::Y2 : plot::AxisSlot::Y1;
}

void PlotMenuHandler::add_horizontal_line_at(double y1, double y2) {
  const auto axis = hline_target_axis();
  add_horizontal_line(axis == plot::AxisSlot::Y2 ? y2 : y1, axis);
}

void PlotMenuHandler::add_annotation(double x, double y, std::optional<ImVec2> dialog_at) {
  if (const auto& action = core::app().services<AnnotationActions>().add_annotation)
    action(*cell_, x, y, dialog_at);
}

double PlotMenuHandler::mouse_coord(plot::AxisSlot axis) const {
  const auto& layout = cell_->layout();
  if (!layout) return 0.0;
  const bool vertical =
      axis != plot::AxisSlot::X1 && axis != plot::AxisSlot::X2 && axis != plot::AxisSlot::X3;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const auto mapping = cell_->axis(axis).mapping(vertical, layout->plot_area);
  return mapping.from_px(vertical ? mouse.y : mouse.x);
}

bool PlotMenuHandler::handle_shortcut(int glfw_key, bool ctrl, bool repeat) {
  if (!ctrl || repeat || !cell_->state().hovered) return false;
  switch (glfw_key) {
    case GLFW_KEY_MINUS:
      add_horizontal_line_at(mouse_coord(plot::AxisSlot::Y1), mouse_coord(plot::AxisSlot::Y2));
      return true;
    case GLFW_KEY_I:
      add_vertical_line(mouse_coord(plot::AxisSlot::X1));
      return true;
    case GLFW_KEY_L:
      add_linked_vertical_line(mouse_coord(plot::AxisSlot::X1));
      return true;
    case GLFW_KEY_P:
      add_annotation(mouse_coord(plot::AxisSlot::X1), mouse_coord(plot::AxisSlot::Y1));
      return true;
    default:
      return false;
  }
}

bool handle_cell_shortcut(std::span<const std::shared_ptr<PlotCell>> cells, int glfw_key, bool ctrl,
                          bool repeat) {
  for (const auto& cell : cells)
    if (cell->menu_handler().handle_shortcut(glfw_key, ctrl, repeat)) return true;
  return false;
}

void PlotMenuHandler::build_analysis_menu(gui::Item& menu, gui::Popup& popup) {
  const bool module_active = cell_->has_analysis_module();
  const std::string active_type = module_active ? cell_->analysis_module_type() : std::string();
  std::vector<std::string> choices{"None"};
  std::vector<std::string> types{""};
  for (const auto& module : analysis_modules()) {
    choices.emplace_back(module.title);
    types.emplace_back(module.kind);
  }
  auto radio = menu.add<gui::RadioButtons>(choices, "##analysis_module");
  const auto active = std::find(types.begin(), types.end(), active_type);
  radio->value = static_cast<int>(active - types.begin());
  std::weak_ptr<gui::Item> weak_cell = cell_->shared_from_this();
  std::weak_ptr<gui::Item> weak_popup = popup.shared_from_this();
  radio->hooks.callback.add([this, weak_cell, weak_popup, types, active_type](gui::Item& self) {
    if (weak_cell.expired()) return;
    if (auto p = weak_popup.lock()) static_cast<gui::Popup&>(*p).close();
    const auto& chosen =
        types[static_cast<std::size_t>(static_cast<gui::RadioButtons&>(self).value)];
    if (chosen.empty()) {
      if (!active_type.empty()) remove_analysis_module();
    } else if (chosen != active_type) {
      add_analysis_module(chosen);
    }
  });
  if (!module_active) return;
  menu.add<gui::Separator>();
  cell_->build_analysis_settings_ui(menu);
}

void PlotMenuHandler::plot_menu(gui::Popup& popup) {
  if (markup_under_mouse(*cell_, gui::MouseButton::right))
    return;  // the markup item opens its own menu
  popup.clear_children();
  std::weak_ptr<gui::Item> weak_cell = cell_->shared_from_this();
  const double x = mouse_coord(plot::AxisSlot::X1);
  const double y = mouse_coord(plot::AxisSlot::Y1);
  const double y2 = mouse_coord(plot::AxisSlot::Y2);
  const ImVec2 opened_at = ImGui::GetIO().MousePos;

  const auto& actions = core::app().services<AnnotationActions>();
  auto annotations = popup.add<gui::Menu>("Add Annotations");
  const auto annotation_entry = [&](const char* label, const char* shortcut, bool available,
                                    std::function<void()> act) {
    auto item = annotations->add<gui::MenuItem>(label, shortcut);
    item->set_enabled(available);
    item->hooks.callback.add([weak_cell, act = std::move(act)](gui::Item&) {
      if (!weak_cell.expired()) act();
    });
  };
  annotation_entry("Add horizontal line", "Ctrl+-", bool(actions.add_horizontal_line),
                   [this, y, y2] { add_horizontal_line_at(y, y2); });
  annotation_entry("Add vertical line", "Ctrl+I", bool(actions.add_vertical_line),
                   [this, x] { add_vertical_line(x); });
  annotation_entry("Add linked vertical line", "Ctrl+L", bool(actions.add_linked_vertical_line),
                   [this, x] { add_linked_vertical_line(x); });
  annotation_entry("Add draggable text label", "Ctrl+P", bool(actions.add_annotation),
                   [this, x, y, opened_at] { add_annotation(x, y, opened_at); });

  build_analysis_menu(*popup.add<gui::Menu>("Analysis Module"), popup);

  const auto text_entry = [&](const char* label, std::string initial, const char* hint,
                              void (PlotMenuHandler::*edit)(const std::string&)) {
    auto item = popup.add<gui::MenuItem>(label);
    item->hooks.callback.add([this, weak_cell, title = std::string(label),
                              initial = std::move(initial), hint = std::string(hint),
                              edit](gui::Item&) {
      if (weak_cell.expired()) return;
      gui::show_text_edit_dialog(
          title, initial,
          [this, weak_cell, edit](const std::string& text) {
            if (!weak_cell.expired()) (this->*edit)(text);
          },
          gui::DialogSize::width, hint, ImGui::GetIO().MousePos);
    });
  };
  text_entry("Edit Title", cell_->title(), "Plot title", &PlotMenuHandler::update_title);
  text_entry("Edit Y-Axis Label", cell_->axis(plot::AxisSlot::Y1).label, "Y-Axis",
             &PlotMenuHandler::update_y_label);
  if (cell_->axis(plot::AxisSlot::Y2).enabled)
    text_entry("Edit Second Y-Axis Label", cell_->axis(plot::AxisSlot::Y2).label, "Second Y-Axis",
               &PlotMenuHandler::update_y2_label);
  auto legend = popup.add<gui::Checkbox>("Show Legend");
  legend->value = cell_->legend_visible();
  legend->hooks.callback.add([this, weak_cell](gui::Item& self) {
    if (!weak_cell.expired()) set_legend_visible(static_cast<gui::Checkbox&>(self).value);
  });
  popup.open();
}

}  // namespace trazzo::plotting
