#pragma once
// What plotting's features keep in a plot cell's document record (document/document.hpp): its
// markup, confidence bands and analysis module with its windows. A save writes those records
// from the cell's record alone (document::saved_cell, with no view, as the window-less tool
// does). A loaded tab's record holds them from the load on (tab_document.hpp: each feature's
// `loaded_*` gives them in the form the live document holds); once the tab's cells are made,
// after the cells' series and view, these codecs make each feature's items for its records. A new
// kind of markup is one entry in annotations/annotation_io.cpp and a new analysis module one entry
// in modules/module_registry.cpp; neither needs a codec. Copies of plot tabs pass through the same
// codecs, in memory. UI thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "document/fwd.hpp"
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

// The codecs of a cell's record in the order a cell is rebuilt: a codec may rely on what those
// before it rebuilt.
const std::vector<CellRecordCodec>& cell_record_codecs();

}  // namespace trazzo::plotting
