#include "plotting/plot_menu.hpp"

#include "commands/bus.hpp"
#include "gui/dialogs.hpp"
#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/commands/layout.hpp"
#include "plotting/plot_widget.hpp"
#include "plotting/subplot_widget.hpp"

namespace trazzo::plotting {

template <class C, class... A>
void PlotMenuHandler::dispatch(A&&... args) {
  auto tab = std::dynamic_pointer_cast<SubplotWidget>(cell_->subplot_widget().shared_from_this());
  auto cell = std::static_pointer_cast<PlotWidget>(cell_->shared_from_this());
  commands::bus().dispatch(std::make_shared<C>(tab, cell, std::forward<A>(args)...));
}

void PlotMenuHandler::set_legend_visible(bool visible) { dispatch<SetLegendVisibleCommand>(visible); }
void PlotMenuHandler::update_title(const std::string& title) { dispatch<SetPlotTitleCommand>(title); }
void PlotMenuHandler::update_y_label(const std::string& text) { dispatch<SetYLabelCommand>(text); }
void PlotMenuHandler::update_y2_label(const std::string& text) { dispatch<SetYLabelCommand>(text, true); }

void PlotMenuHandler::plot_menu(gui::Popup& popup) {
  popup.clear_children();
  std::weak_ptr<gui::Item> weak_cell = cell_->shared_from_this();
  const auto text_entry = [&](const char* label, std::string initial, const char* hint,
                              void (PlotMenuHandler::*edit)(const std::string&)) {
    auto item = popup.add<gui::MenuItem>(label);
    item->hooks.callback.add([this, weak_cell, title = std::string(label), initial = std::move(initial),
                              hint = std::string(hint), edit](gui::Item&) {
      if (weak_cell.expired()) return;
      gui::show_text_edit_dialog(
          title, initial,
          [this, weak_cell, edit](const std::string& text) {
            if (!weak_cell.expired()) (this->*edit)(text);
          },
          gui::DialogSize::width, hint);
    });
  };
  text_entry("Edit Title", cell_->title(), "Plot title", &PlotMenuHandler::update_title);
  text_entry("Edit Y-Axis Label", cell_->axis(plot::AxisSlot::Y1).label, "Y-Axis", &PlotMenuHandler::update_y_label);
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
