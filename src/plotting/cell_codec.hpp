#pragma once
// The type of a feature's codec of a plot cell's records (cell_records.hpp lists the codecs), and
// what rebuilding one plot tab gathers from them: below the features, so that each declares its
// codec without seeing the tabs the codecs rebuild. TabRebuild::finish is defined beside the
// codecs' list, where the overlays it shows are in reach. UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui/containers.hpp"

namespace trazzo::plotting {

class PlotCell;

using Json = nlohmann::ordered_json;

// What rebuilding one plot tab gathers from the codecs of its cells.
class TabRebuild {
 public:
  // `dpi`: display pixels per logical pixel of the program window.
  explicit TabRebuild(float dpi) : dpi_(dpi) {}
  float dpi() const { return dpi_; }
  // A cell's floating windows (results table, spectrum) go back once the rebuilt tab has been
  // laid out: `step` runs then.
  void after_layout(std::function<void()> step) { steps_.push_back(std::move(step)); }
  // A record of the cell at `index` that is kept in the cell's record, for a save to write
  // back, without being shown as saved: "annotation 2 (why)".
  void not_rebuilt(int index, std::string what) {
    not_rebuilt_.push_back("cell " + std::to_string(index + 1) + ": " + std::move(what));
  }
  const std::vector<std::string>& not_rebuilt() const { return not_rebuilt_; }
  // 0.2 s from now, or at once for a tab not drawn (rebuilt for a save or a command): runs the
  // steps (a failing one is logged), then shows only the floating windows of the selected plot
  // tab of the selected book of `book_bar`.
  void finish(std::weak_ptr<gui::TabBar> book_bar, bool at_once = false) &&;

 private:
  float dpi_;
  std::vector<std::function<void()>> steps_;
  std::vector<std::string> not_rebuilt_;
};

struct CellRecordCodec {
  // Makes the codec's items for the records the cell's record holds (a loaded tab's, its cells
  // made for the first time), after the cell's series and view. Records no undo step.
  std::function<void(PlotCell& cell, TabRebuild& tab)> show;
};

}  // namespace trazzo::plotting
