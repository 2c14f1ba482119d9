#pragma once
// What plotting's features keep in a plot cell's saved record. The workspace writes a cell's
// index, series and view (axis limits, labels, title, legend) itself and leaves every other
// key to these codecs: each names the keys it owns, writes them from the cell and rebuilds its
// items from them. A new kind of markup or module is then a change to its own folder and one
// line in cell_records.cpp. Copies of plot tabs pass through the same codecs, in memory.
// UI thread only.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "plotting/plot_widget.hpp"

namespace trazzo::plotting {

using Json = nlohmann::ordered_json;

struct CellRecordKey {
  std::string name;
  // A list, checked to be one when a workspace file is read and written as an empty list for
  // a record that lacks it; any other value is kept as read and checked when rebuilt.
  bool list = false;
};

struct CellRecordCodec {
  // Where its keys stand in the record: after the series, ahead of the view (where files have
  // always had the confidence bands), or after the view.
  enum class Place { after_series, after_view };
  Place place = Place::after_view;
  std::vector<CellRecordKey> keys;
  // Adds the codec's keys to `record`.
  std::function<void(const PlotWidget& cell, Json& record)> save;
  // Rebuilds the codec's items from `record`, the cell's keys of every codec (those it lacks
  // absent), after the cell's series and view. Records no undo step.
  std::function<void(PlotWidget& cell, const Json& record)> load;
};

// The codecs of a cell's record in the order a cell is rebuilt: a codec may rely on what those
// before it rebuilt.
const std::vector<CellRecordCodec>& cell_record_codecs();

}  // namespace trazzo::plotting
