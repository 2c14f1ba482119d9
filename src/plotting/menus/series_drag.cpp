#include "plotting/menus/series_drag.hpp"

#include <imgui.h>

#include "commands/bus.hpp"
#include "core/logging.hpp"
#include "gui/ui_queue.hpp"
#include "gui/widgets.hpp"
#include "gui/window.hpp"
#include "plotting/commands/series_edit.hpp"
#include "plotting/commands/tab_command.hpp"
#include "plotting/menus/series_popup.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/plot_tab.hpp"
#include "plotting/series/series_record.hpp"
#include "plotting/series_engine.hpp"

namespace trazzo::plotting {
namespace {

// A borderless window that follows the pointer while the left button is held and removes
// itself at the first frame the button is up.
class DragTooltipWindow : public gui::Window {
 public:
  DragTooltipWindow() : gui::Window("##drag_tooltip") {
    no_title_bar = true;
    no_resize = true;
    no_move = true;
    no_scrollbar = true;
    autosize = true;
    extra_flags =
        ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing;
  }

 protected:
  void draw_content() override {
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      gui::post_item_event(weak_from_this(), "drag_tooltip_release",
                           [](gui::Item& item) { item.remove(); });
      return;
    }
    // A pointer left of or above the window keeps the last place.
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (mouse.x >= 0 && mouse.y >= 0) set_pos({mouse.x + 10, mouse.y + 10});
    gui::Window::draw_content();
  }
};

// Per series item: what the legend callbacks share.
struct LegendDragState {
  bool mouse_down = false;
  bool dragging = false;
  bool refresh_pending = false;
};

}  // namespace

std::shared_ptr<gui::Item> drag_tooltip(const PlotTab& subplot) {
  for (const auto& child : subplot.children())
    if (std::dynamic_pointer_cast<DragTooltipWindow>(child)) return child;
  return nullptr;
}

void cleanup_drag_tooltip(PlotTab& subplot) {
  while (auto tooltip = drag_tooltip(subplot)) tooltip->remove();
}

void show_drag_tooltip(PlotTab& subplot, const std::string& series_name) {
  try {
    cleanup_drag_tooltip(subplot);
    auto window = subplot.add<DragTooltipWindow>();
    window->theme = std::make_shared<gui::Theme>();
    window->theme->style(ImGuiStyleVar_WindowBorderSize, 0.0f);
    window->add<gui::Text>("Moving: " + series_name);
  } catch (const std::exception& e) {
    core::error_logger().error("Error showing drag tooltip: {}", e.what());
  }
}

void add_drag_tooltip_handlers(PlotTab& subplot, plot::PlotSeries& line) {
  auto state = std::make_shared<LegendDragState>();
  // The "Moving: <label>" window is the drag's only preview.
  line.legend_drag_source = gui::DragSource{
      std::string(gui::drag_type_series), {}, false, [](gui::Item&) { return std::string(); }};
  auto& hooks = line.legend_hooks;
  hooks.hover_begin.add([state](gui::Item& item) {
    if (state->dragging) return;
    static_cast<plot::PlotSeries&>(item).legend_drag_source->enabled = false;
    core::debug_logger().debug("hovering legend - drag disabled");
  });
  hooks.hover_end.add([state](gui::Item& item) {
    if (!state->mouse_down) return;
    static_cast<plot::PlotSeries&>(item).legend_drag_source->enabled = true;
    core::debug_logger().debug("left legend with mouse down - drag enabled");
  });
  hooks.click.add([state](gui::Item&, gui::MouseButton button) {
    if (button == gui::MouseButton::left) state->mouse_down = true;
  });
  const auto grid =
      std::weak_ptr<PlotTab>(std::static_pointer_cast<PlotTab>(subplot.shared_from_this()));
  hooks.drag_start.add([state, grid](gui::Item& item) {
    state->dragging = true;
    const std::string label = item.label();
    if (auto g = grid.lock()) show_drag_tooltip(*g, label);
    core::debug_logger().debug("dragging {}", label);
  });
  hooks.release.add([state, grid](gui::Item& item, gui::MouseButton button) {
    if (button != gui::MouseButton::left || !state->mouse_down) return;
    state->mouse_down = false;
    state->dragging = false;
    static_cast<plot::PlotSeries&>(item).legend_drag_source->enabled = false;
    if (auto g = grid.lock()) cleanup_drag_tooltip(*g);
    // A click toggled the series or a drag ended: the cell's observers look again shortly.
    auto* cell = cell_of(static_cast<plot::PlotSeries&>(item));
    if (state->refresh_pending || !cell) return;
    state->refresh_pending = true;
    gui::ui::post_after(
        legend_release_refresh_seconds,
        [state, weak_cell = std::weak_ptr<gui::Item>(cell->shared_from_this())] {
          if (auto c = std::static_pointer_cast<PlotCell>(weak_cell.lock()))
            notify_content_changed(*c);
          state->refresh_pending = false;
          gui::ui::wake();
        },
        "legend_release_refresh");
  });
}

namespace {

// The series commands' entries in a new item's legend popup, and its legend drag.
void add_series_edit(PlotCell& cell, plot::PlotSeries& item, document::Series& record) {
  add_series_popup_entries(cell.plot_tab(), item, record);
  add_drag_tooltip_handlers(cell.plot_tab(), item);
}

}  // namespace

void install_series_edit() {
  add_item_decoration(add_series_edit);
  core::app().services<SeriesServices>().move_series =
      [](PlotCell& target, const std::shared_ptr<plot::PlotSeries>& line) {
        handle_legend_drop(target.plot_tab(), target, line);
      };
}

void handle_legend_drop(PlotTab& receiver, PlotCell& target,
                        const std::shared_ptr<plot::PlotSeries>& line) {
  auto* source = PlotCell::of(line->parent());
  if (!source || source == &target) {
    core::debug_logger().debug("Skipping move: same plot or already moved");
    cleanup_drag_tooltip(receiver);
    return;
  }
  try {
    commands::bus().dispatch(tab_command<MoveLineCommand>(
        source->plot_tab().record_uid(), series_record_uid(*line), target.record_uid()));
  } catch (const commands::CommandError& e) {
    core::error_logger().error("ERROR moving series between plots: {}", e.what());
  }
  cleanup_drag_tooltip(receiver);
}

}  // namespace trazzo::plotting
