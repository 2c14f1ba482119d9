#pragma once
// The edits a user makes on one plot cell from its right-click menu and its Ctrl shortcuts.
// Each edit is one undo step of the cell's plot tab. A handler is a view of its cell, made
// wherever one is needed: it holds nothing of its own.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/app_context.hpp"
#include "gui/window.hpp"
#include "plot/plot_frame.hpp"
#include "plotting/modules/analysis_config.hpp"
#include "plotting/plot_menu_annotations.hpp"

namespace trazzo::plotting {

class PlotCell;

class PlotMenuHandler {
 public:
  explicit PlotMenuHandler(PlotCell& cell) : cell_(&cell) {}

  void set_legend_visible(bool visible) const;
  void update_title(const std::string& title) const;
  void update_y_label(const std::string& text) const;
  void update_y2_label(const std::string& text) const;

  void add_analysis_module(const std::string& module_type = default_module_type()) const;
  void remove_analysis_module() const;
  void set_stats_table(bool show) const;
  void configure_analysis(AnalysisValues changes) const;

  // The Ctrl shortcut of a markup kind's menu entry (plot_menu_annotations.hpp) adds its item at
  // the pointer, with either Ctrl key, once per press, while the pointer is over the cell. True
  // when the key was one of them and acted.
  bool handle_shortcut(int glfw_key, bool ctrl, bool repeat) const;

  // Fills `popup` with the cell's menu and opens it.
  void plot_menu(gui::Popup& popup) const;

 private:
  template <class C, class... A>
  void dispatch(A&&... args) const;
  // The pointer in data units of `axis`, as the last frame laid the cell out.
  double mouse_coord(plot::AxisSlot axis) const;
  // The pointer on X1, Y1 and Y2.
  AnnotationPlace mouse_place() const;
  void build_analysis_menu(gui::Item& menu, gui::Popup& popup) const;
  PlotCell* cell_;  // the handler lives with its cell
};

// Hands a key press to the hovered cell among `cells`; true when one acted.
bool handle_cell_shortcut(std::span<const std::shared_ptr<PlotCell>> cells, int glfw_key, bool ctrl,
                          bool repeat);

}  // namespace trazzo::plotting
