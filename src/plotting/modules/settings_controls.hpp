#pragma once
// The controls every module's settings are built from, into whatever container is open (the
// settings popup, the plot menu's "Analysis Module" entry): the series selector, the window
// inputs, checkboxes and number rows of settings keys, the results table's checkbox. Widgets
// read the settings once, when built; every edit is one undo step, and an edit made after the
// cell went does nothing.

#include <initializer_list>
#include <memory>
#include <string>

#include "gui/item.hpp"
#include "plot/plot_item.hpp"
#include "plotting/modules/module_host.hpp"

namespace trazzo::plotting {

struct AnalysisControls {
  ModuleHost& cell;
  plot::Plot& plot;
  std::weak_ptr<gui::Item> weak_cell;

  static AnalysisControls of(ModuleHost& cell);

  // The series to analyse, then the Start and End inputs, each with a separator after it.
  void series_and_window(gui::Item& parent);
  void series_selector(gui::Item& parent);
  // One input per window boundary: a slider, or a date and time on a time axis.
  void window_inputs(gui::Item& parent, std::initializer_list<const char*> keys);
  void flag_checkbox(gui::Item& parent, const char* key, const char* label);
  // A labelled number row of `key`; `fallback` while the key holds no number.
  void number_input(gui::Item& parent, const char* label, const char* key, double fallback,
                    bool as_int, double min_value, double max_value, double step,
                    const char* format);
  void show_table_checkbox(gui::Item& parent);

 private:
  void datetime_input(gui::Item& parent, const std::string& key);
};

}  // namespace trazzo::plotting
