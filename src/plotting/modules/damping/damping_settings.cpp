// The Damping module's controls: the matrix pencil's limits, the table's columns, which curves
// the cell shows and of which listed mode.

#include <algorithm>

#include "gui/menu.hpp"
#include "gui/widgets.hpp"
#include "plotting/modules/damping/damping.hpp"
#include "plotting/modules/settings_controls.hpp"

namespace trazzo::plotting {

void build_damping_settings(ModuleHost& host, gui::Item& parent) {
  auto c = AnalysisControls::of(host);
  auto& cell = c.cell;
  const auto& weak_cell = c.weak_cell;
  c.series_and_window(parent);
  parent.add<gui::Text>("Matrix Pencil");
  c.number_input(parent, "Energy %", "damping_energy_thresh", 99.0, false, 1.0, 100.0, 0.5, "%.1f");
  c.number_input(parent, "Mode limit", "damping_mode_limit", 20, true, 2, 100, 1, "%.0f");
  c.number_input(parent, "Min Hz", "damping_min_freq", 0.1, false, 0.0, 1e6, 0.1, "%.3g");
  c.number_input(parent, "Max Hz", "damping_max_freq", 50.0, false, 0.0, 1e6, 1.0, "%.3g");
  c.number_input(parent, "Modes listed", "damping_num_modes", 3, true, 1, 50, 1, "%.0f");
  parent.add<gui::Separator>();
  parent.add<gui::Text>("Columns");
  const auto headers = damping_table_labels(AnalysisConfig{});
  const char* keys[] = {"damping_col_freq", "damping_col_ratio", "damping_col_sigma",
                        "damping_col_halving", "damping_col_amp"};
  for (std::size_t i = 0; i < std::size(keys); ++i)
    c.flag_checkbox(parent, keys[i], headers[i + 1].c_str());
  parent.add<gui::Separator>();
  parent.add<gui::Text>("Overlay");
  c.flag_checkbox(parent, "show_damping_fit", "Mode Fit");
  c.flag_checkbox(parent, "show_damping_envelope", "Decay Envelope");
  const auto output = cell.analysis_results();
  const auto* results = output ? damping_results(*output) : nullptr;
  if (results && !results->modes.empty()) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < results->modes.size(); ++i) names.push_back(mode_name(i));
    const auto index = cell.analysis_config().get("damping_mode_index");
    const std::int64_t stored =
        std::holds_alternative<std::int64_t>(index) ? std::get<std::int64_t>(index) : 0;
    auto menu = parent.add<gui::Menu>("Annotated Mode");
    auto radio = menu->add<gui::RadioButtons>(names, "##annotated_mode");
    radio->value = static_cast<int>(
        std::clamp<std::int64_t>(stored, 0, static_cast<std::int64_t>(names.size()) - 1));
    radio->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
      if (!weak.expired())
        this_cell->dispatch_analysis_change(
            {{"damping_mode_index",
              static_cast<std::int64_t>(static_cast<gui::RadioButtons&>(self).value)}});
    });
  }
  parent.add<gui::Separator>();
  c.flag_checkbox(parent, "show_lines", "Draggable Window Lines");
  c.show_table_checkbox(parent);
}

}  // namespace trazzo::plotting
