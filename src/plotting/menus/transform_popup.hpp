#pragma once
// The transform section of a plotted series' legend popup: "Transform x" with the Multiply,
// Divide and Add sliders of X, "Link files", "Transform y" with those of Y, and "Reset
// Transformations". Every slider tick redraws the series at once without an undo step; the
// whole drag, from press to release, is one step, as is the reset. The controls the series
// keeps up are plotting/transforms/transform_controls'.

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document/fwd.hpp"
#include "plot/plot_item.hpp"
#include "plotting/transforms/transform_math.hpp"

namespace trazzo::plotting {
class PlotTab;
}

namespace trazzo::plotting::transforms {

// Settles the series' starting factors in `record`, the record the new item shows (which takes
// a linked group's X factors and "Link files" flag when it joins one).
void settle_transform_factors(PlotTab& subplot, plot::PlotSeries& line, document::Series& record);

// Appends the section to the item's popup, showing the series' factors and "Link files" flag as
// they are now. A failure is logged ("Error creating inline transform controls: ...") and
// leaves what was built so far.
void add_transform_controls(PlotTab& subplot, plot::PlotSeries& line);

// --- the section's gestures, each one undo step of `subplot` ---

// Where a slider drag started: the series' factors and, with "Link files" on, its group's.
struct TransformGesture {
  TransformValues self;
  std::vector<std::pair<std::shared_ptr<plot::PlotSeries>, TransformValues>> linked;
};
TransformGesture begin_transform_gesture(PlotTab& subplot, const plot::PlotSeries& line);
// The drag that started at `start` as one step: "Transform Line", or "Transform Linked Lines"
// for a linked group; nothing when the series' factors are back where they started. Without a
// start, the series' factors are the step's, with nothing to undo to.
void commit_transform_gesture(PlotTab& subplot, plot::PlotSeries& line,
                              const std::optional<TransformGesture>& start);
// All six factors back to the identity (with "Link files": the group's X factors too) as
// one "Reset Transformations" step; nothing when nothing would change.
void reset_transform(PlotTab& subplot, plot::PlotSeries& line);
// Switches "Link files" for the series and its group; switching it on aligns the group's X
// factors to the series' as one "Transform Linked Lines" step.
void switch_link_files(PlotTab& subplot, plot::PlotSeries& line, bool enabled);

}  // namespace trazzo::plotting::transforms
