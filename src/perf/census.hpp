#pragma once
// The census of what the visible plots draw: every plot currently rendering, found by walking
// the item tree, and every item below it counted by class with the points it feeds the plot
// engine. The frame metrics say how many vertices a frame submitted; the census says who.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/item.hpp"
#include "plot/plot_item.hpp"

namespace trazzo::perf {

inline constexpr int census_max_depth = 40;     // deepest level the plot search expands (root 0)
inline constexpr std::size_t stub_points = 3;   // points of a parked series' stub
inline constexpr double census_step_s = 0.002;  // what one step of the program's census may take

// Items counted under one label (the class name, " (frozen)" or " (parked but DRAWING)" added
// for parked line and stairs series) and the sum of their points.
struct CensusEntry {
  std::string label;
  std::int64_t items = 0;
  std::int64_t points = 0;
  bool operator==(const CensusEntry&) const = default;
};
using Census = std::vector<CensusEntry>;  // in the order the labels were first met

struct Scan {
  std::int64_t plots = 0;
  std::int64_t zombie_lines = 0;  // parked, yet holding more than the stub
  std::int64_t live_lines = 0;    // line and stairs series drawn from their points
  std::int64_t parked_lines = 0;
  std::int64_t scatters = 0;
  std::int64_t points = 0;      // of the live line and stairs series
  std::int64_t all_points = 0;  // of every counted item
  std::int64_t frozen_plots = 0;
  std::int64_t overlay_items = 0;  // neither line, stairs nor scatter series
  std::int64_t handlers = 0;       // event hooks on the visible plots and their items
  double scan_ms = 0;
  Census census;
};

// How the census sees plots and series; the program's raster at rest fills the last two.
struct CensusProbe {
  std::function<bool(const plot::Plot&)> visible = [](const plot::Plot& p) {
    return p.state().visible;
  };
  std::function<bool(const plot::Plot&)> is_frozen = [](const plot::Plot&) { return false; };
  std::function<bool(const plot::PlotSeries&)> is_parked = [](const plot::PlotSeries&) {
    return false;
  };
};

// Plots rendering now, in walk order: below `root`, not below `skip`, not on a tab that is not
// selected, not below another plot.
std::vector<const plot::Plot*> visible_plots(const gui::Item& root, const gui::Item* skip,
                                             const CensusProbe& probe);

// A census taken a slice at a time, so that a tab of a hundred thousand items never holds up
// one frame for it: each step counts until its budget is spent and the next step goes on where
// it stopped. The plots are found when a census begins; an item taken off before its turn is
// not counted, one added after the start is counted by the next census. `scan_ms` is the time
// of all the steps.
class CensusWalk {
 public:
  CensusWalk();
  ~CensusWalk();
  CensusWalk(const CensusWalk&) = delete;
  CensusWalk& operator=(const CensusWalk&) = delete;

  // Begins a census when none is under way and counts for about `budget_s` seconds of `clock`
  // (monotonic seconds), one subtree below a plot at least; the scan when this step ends it.
  // No root: the state before the GUI exists.
  std::optional<Scan> step(const gui::Item* root, const gui::Item* skip, const CensusProbe& probe,
                           const std::function<double()>& clock, double budget_s);

 private:
  struct Census;
  std::unique_ptr<Census> census_;  // none between censuses
};

// One whole census in one step.
Scan take_census(const gui::Item* root, const gui::Item* skip, const CensusProbe& probe,
                 const std::function<double()>& clock);

}  // namespace trazzo::perf
