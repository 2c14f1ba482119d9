#pragma once
// Where the keys that plotting's features own stand in a plot cell's saved record: the layout
// of workspace files, which files written before must keep. Plain data, so that reading and
// writing a file's records (codec.hpp) needs none of the features' code; plotting's
// cell_records.hpp has the codecs that write these keys from a cell and rebuild from them.

#include <string>
#include <vector>

namespace trazzo::document {

struct CellRecordKey {
  // After the cell's series, ahead of its view (axis limits, labels, title, legend), or after
  // the view.
  enum class Place { after_series, after_view };

  std::string name;
  Place place = Place::after_view;
  // A list, checked to be one when a workspace file is read and written as an empty list for
  // a record that lacks it; any other value is kept as read and checked when rebuilt.
  bool list = false;
};

// In the order files have them within each place.
inline const std::vector<CellRecordKey>& cell_record_keys() {
  using enum CellRecordKey::Place;
  static const std::vector<CellRecordKey> keys = {
      {"confidence_bands", after_series, true},  // plotting/bands/band_io
      {"annotations", after_view, true},         // plotting/annotations/annotation_io
      {"analysis_config", after_view},  // plotting/modules/analysis_io, with the module's windows
      {"stats_overlay_pos", after_view},        {"fft_overlay_pos", after_view},
  };
  return keys;
}

}  // namespace trazzo::document
