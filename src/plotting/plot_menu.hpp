#pragma once
// The edits a user makes on one plot cell from its right-click menu. Each edit is one undo step
// of the cell's plot tab.

#include <functional>
#include <memory>
#include <string>

#include "gui/window.hpp"

namespace trazzo::plotting {

class PlotWidget;

class PlotMenuHandler {
 public:
  explicit PlotMenuHandler(PlotWidget& cell) : cell_(&cell) {}

  void set_legend_visible(bool visible);
  void update_title(const std::string& title);
  void update_y_label(const std::string& text);
  void update_y2_label(const std::string& text);

  // Fills `popup` with the cell's menu and opens it.
  void plot_menu(gui::Popup& popup);

 private:
  template <class C, class... A>
  void dispatch(A&&... args);
  PlotWidget* cell_;  // the handler lives with its cell
};

}  // namespace trazzo::plotting
