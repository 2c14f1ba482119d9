// The FFT Dominant Frequency module's controls: how many peaks the table lists and whether the
// spectrum window shows.

#include <algorithm>

#include "gui/widgets.hpp"
#include "plotting/modules/fft/fft.hpp"
#include "plotting/modules/settings_controls.hpp"

namespace trazzo::plotting {

void build_fft_settings(ModuleHost& host, gui::Item& parent) {
  auto c = AnalysisControls::of(host);
  auto& cell = c.cell;
  const auto& weak_cell = c.weak_cell;
  c.series_and_window(parent);
  auto modes = parent.add<gui::Number<int>>("Modes");
  const auto value = cell.analysis_config().get("num_modes");
  modes->value = std::holds_alternative<std::int64_t>(value)
                     ? static_cast<int>(std::get<std::int64_t>(value))
                     : 6;
  modes->min_value = 1;
  modes->max_value = 20;
  modes->clamped = true;
  modes->width = 100;
  modes->hooks.callback.add([this_cell = &cell, weak = weak_cell](gui::Item& self) {
    if (!weak.expired())
      this_cell->dispatch_analysis_change(
          {{"num_modes",
            static_cast<std::int64_t>(std::max(1, static_cast<gui::Number<int>&>(self).value))}});
  });
  parent.add<gui::Separator>();
  c.flag_checkbox(parent, "show_fft_plot", "Floating FFT Plot");
  c.flag_checkbox(parent, "show_lines", "Draggable Window Lines");
  c.show_table_checkbox(parent);
}

}  // namespace trazzo::plotting
