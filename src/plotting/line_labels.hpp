#pragma once
// What line labels need from the plots that carry them: whether a plot's X axis shows calendar
// time (the label then shows a time of day), and a refresh of every label once the label
// settings changed.

#include "gui/item.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::plotting {

// An item that shows formatted line labels (vertical and horizontal lines and their linked
// kin) and formats them again on request.
class LineLabelOwner {
 public:
  virtual ~LineLabelOwner() = default;
  virtual void refresh_labels() = 0;
};

// True when the plot's X1 axis is a time axis; false for no plot.
bool is_time_scale(const plot::Plot* plot);

// Formats every line label below `root` (the viewport's root) again, each owner before the
// items below it, then asks for a frame. A failing owner ends the walk quietly: the owners
// after it keep their texts and no frame is asked for.
void refresh_all_line_labels(gui::Item& root);

}  // namespace trazzo::plotting
