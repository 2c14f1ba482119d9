// The settings popup of a plot cell's analysis module, which opens at the pointer (from the
// results table, a window line or the plot menu): the module's heading, its own controls and
// "Remove Module".

#include "gui/context_menu.hpp"
#include "gui/menu.hpp"
#include "gui/popups.hpp"
#include "gui/widgets.hpp"
#include "plotting/analysis_module_host.hpp"
#include "plotting/line_labels.hpp"
#include "plotting/modules/module_registry.hpp"

namespace trazzo::plotting {

void AnalysisModuleHost::build_analysis_settings_ui(gui::Item& container) {
  analysis_module(analysis_module_type()).build_settings(*this, container);
}

void AnalysisModuleHost::show_analysis_settings_menu() {
  auto& registry = gui::popup_registry();
  registry.close_all_popups();
  auto host = registry.host();
  gui::Item* parent = host ? host.get() : cell_;
  if (!host)
    while (parent->parent()) parent = parent->parent();
  auto popup = parent->add<gui::Popup>("Analysis Settings##analysis_settings");
  popup->theme = registry.border_theme;
  // A time axis needs the room of the date-time editors.
  popup->add<gui::Spacer>(ImVec2(is_time_scale(cell_) ? 280.0f : 230.0f, 0.0f));
  const auto* module = find_analysis_module(analysis_module_type());
  popup->add<gui::Separator>(module ? std::string(module->title) : std::string());
  build_analysis_settings_ui(*popup);
  popup->add<gui::Separator>();
  auto remove = popup->add<gui::MenuItem>("Remove Module");
  std::weak_ptr<gui::Item> weak_cell = cell_->weak_from_this();
  std::weak_ptr<gui::Item> weak_popup = popup;
  remove->hooks.callback.add([this, weak_cell, weak_popup](gui::Item&) {
    if (auto p = weak_popup.lock()) p->remove();
    if (!weak_cell.expired()) remove_module_command();
  });
  popup->hooks.close.add([](gui::Item& self) { self.remove(); });
  registry.register_popup(popup);
  popup->open();
}

}  // namespace trazzo::plotting
