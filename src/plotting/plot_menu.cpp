#include "plotting/plot_menu.hpp"

#include <algorithm>
#include "commands/bus.hpp"
#include "gui/dialogs.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/annotations/markup.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/commands/stats.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/modules/module_registry.hpp"
#include "plotting/plot_cell.hpp"

namespace trazzo::plotting {

template <class C, class... A>
void PlotMenuHandler::dispatch(A&&... args) const {
  commands::bus().dispatch(
      tab_command<C>(cell_->grid().record_uid(), cell_->record_uid(), std::forward<A>(args)...));
}

void PlotMenuHandler::set_legend_visible(bool visible) const {
  dispatch<SetLegendVisibleCommand>(visible);
}
void PlotMenuHandler::update_title(const std::string& title) const {
  dispatch<SetPlotTitleCommand>(title);
}
void PlotMenuHandler::update_y_label(const std::string& text) const {
  dispatch<SetYLabelCommand>(text);
}
void PlotMenuHandler::update_y2_label(const std::string& text) const {
  dispatch<SetYLabelCommand>(text, true);
}

void PlotMenuHandler::add_analysis_module(const std::string& module_type) const {
  dispatch<AddAnalysisModuleCommand>(module_type);
}
void PlotMenuHandler::remove_analysis_module() const { dispatch<RemoveAnalysisModuleCommand>(); }
void PlotMenuHandler::set_stats_table(bool show) const { dispatch<SetStatsTableCommand>(show); }
void PlotMenuHandler::configure_analysis(AnalysisValues changes) const {
  dispatch<ConfigureAnalysisCommand>(std::move(changes));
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

AnnotationPlace PlotMenuHandler::mouse_place() const {
  return {mouse_coord(plot::AxisSlot::X1), mouse_coord(plot::AxisSlot::Y1),
          mouse_coord(plot::AxisSlot::Y2), std::nullopt};
}

bool PlotMenuHandler::handle_shortcut(int glfw_key, bool ctrl, bool repeat) const {
  if (!ctrl || repeat || !cell_->state().hovered) return false;
  for (const auto& entry : annotation_menu_entries())
    if (entry.key == glfw_key) {
      entry.add(*cell_, mouse_place());
      return true;
    }
  return false;
}

bool handle_cell_shortcut(std::span<const std::shared_ptr<PlotCell>> cells, int glfw_key, bool ctrl,
                          bool repeat) {
  for (const auto& cell : cells)
    if (PlotMenuHandler(*cell).handle_shortcut(glfw_key, ctrl, repeat)) return true;
  return false;
}

void PlotMenuHandler::build_analysis_menu(gui::Item& menu, gui::Popup& popup) const {
  const bool module_active = analysis_host(*cell_).has_analysis_module();
  const std::string active_type =
      module_active ? cell_->module_host().analysis_module_type() : std::string();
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
  radio->hooks.callback.add(
      [handler = *this, weak_cell, weak_popup, types, active_type](gui::Item& self) {
        if (weak_cell.expired()) return;
        if (auto p = weak_popup.lock()) static_cast<gui::Popup&>(*p).close();
        const auto& chosen =
            types[static_cast<std::size_t>(static_cast<gui::RadioButtons&>(self).value)];
        if (chosen.empty()) {
          if (!active_type.empty()) handler.remove_analysis_module();
        } else if (chosen != active_type) {
          handler.add_analysis_module(chosen);
        }
      });
  if (!module_active) return;
  menu.add<gui::Separator>();
  analysis_host(*cell_).build_analysis_settings_ui(menu);
}

void PlotMenuHandler::plot_menu(gui::Popup& popup) const {
  if (markup_under_mouse(*cell_, gui::MouseButton::right))
    return;  // the markup item opens its own menu
  popup.clear_children();
  std::weak_ptr<gui::Item> weak_cell = cell_->shared_from_this();
  auto place = mouse_place();
  place.dialog_at = ImGui::GetIO().MousePos;

  auto annotations = popup.add<gui::Menu>("Add Annotations");
  for (const auto& entry : annotation_menu_entries()) {
    auto item =
        annotations->add<gui::MenuItem>(std::string(entry.text), std::string(entry.shortcut));
    item->hooks.callback.add([cell = cell_, weak_cell, add = entry.add, place](gui::Item&) {
      if (!weak_cell.expired()) add(*cell, place);
    });
  }

  build_analysis_menu(*popup.add<gui::Menu>("Analysis Module"), popup);

  const auto text_entry = [&](const char* label, std::string initial, const char* hint,
                              void (PlotMenuHandler::*edit)(const std::string&) const) {
    auto item = popup.add<gui::MenuItem>(label);
    item->hooks.callback.add([handler = *this, weak_cell, title = std::string(label),
                              initial = std::move(initial), hint = std::string(hint),
                              edit](gui::Item&) {
      if (weak_cell.expired()) return;
      gui::show_text_edit_dialog(
          title, initial,
          [handler, weak_cell, edit](const std::string& text) {
            if (!weak_cell.expired()) (handler.*edit)(text);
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
  legend->hooks.callback.add([handler = *this, weak_cell](gui::Item& self) {
    if (!weak_cell.expired()) handler.set_legend_visible(static_cast<gui::Checkbox&>(self).value);
  });
  popup.open();
}

}  // namespace trazzo::plotting
