#include "plotting/line_labels.hpp"

#include "gui/ui_queue.hpp"

namespace trazzo::plotting {
namespace {

void refresh_below(gui::Item& item) {
  if (auto* owner = dynamic_cast<LineLabelOwner*>(&item)) owner->refresh_labels();
  const auto children = item.children();  // an owner may add or drop items of its own
  for (const auto& child : children) refresh_below(*child);
}

}  // namespace

bool is_time_scale(const plot::Plot* plot) {
  return plot && plot->plot_state().axis(plot::AxisSlot::X1).scale == plot::AxisScale::Time;
}

void refresh_all_line_labels(gui::Item& root) {
  try {
    refresh_below(root);
    gui::ui::wake();
  } catch (...) {
    // The settings dialog that asked has nothing to show for a label that failed.
  }
}

}  // namespace trazzo::plotting
