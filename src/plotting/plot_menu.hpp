#pragma once
// The edits a user makes on one plot cell from its right-click menu. Each edit is one undo step
// of the cell's plot tab.

#include <functional>
#include <memory>
#include <string>

#include "gui/window.hpp"

namespace trazzo::plotting {

class PlotWidget;

// How the menu asks for a new text: title, initial text, hint, and what to do with the answer.
using TextEditor = std::function<void(const std::string& title, const std::string& initial, const std::string& hint,
                                      std::function<void(const std::string&)> on_ok)>;
TextEditor& plot_text_editor();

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
