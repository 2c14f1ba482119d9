#pragma once
// The draw data every plotted series (line, scatter, stairs) keeps in its item's user data:
// what the series is drawn from (its pyramids, its data as displayed and before any transform,
// the table it was read from, its file's extent and time metadata), so that redrawing,
// transforming and querying it never go back to the sidebar. What the series is (its name,
// type, Y axis, transform factors, file) is its record's in the live document (`record`),
// which the item follows. Where a field is saved or matched, it goes by its own name
// (pyramid_x and pyramid_y for the pyramid's levels, normal_series, ...). A series' pyramid and
// full data are built from its points here (build_series_pyramid), whoever reads them.
//
// Threads: the draw data belongs to the UI thread, except its data fields (pyramid,
// normal_series, original_untransformed, df), which downsampling passes and other workers
// read. Those are snapshots swapped whole, never changed in place, so a reader sees either
// the old or the new value of a field.

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "data/downsample/pyramid.hpp"
#include "data/downsample/xy_data.hpp"
#include "document/document.hpp"
#include "gui/item.hpp"
#include "plotting/downsampling/pass.hpp"

namespace trazzo::plotting {

using data::downsample::Pyramid;
using data::downsample::XYData;
using data::downsample::XYPtr;
using PyramidPtr = std::shared_ptr<const Pyramid>;

// How a series is drawn, its six transform factors and its legend label (with y2_suffix on the
// secondary axis), as its record gives them.
using document::parse_series_type;
using document::series_label;
using document::series_type_key;
using document::SeriesType;
using document::TransformValues;
using document::y2_suffix;

// As menus show it: "Line", "Scatter", "Sample & Hold".
std::string_view series_type_display_name(SeriesType type);

// Default-constructed, it holds no data and empty metadata; a drop fills it through the series
// item creation, a load from the file the workspace carries.
struct SeriesDrawData {
  SeriesDrawData();
  SeriesDrawData(const SeriesDrawData&) = delete;
  SeriesDrawData& operator=(const SeriesDrawData&) = delete;

  // The uid of the series record in the live document that the item drawing this shows; 0
  // while none (an item not handed to the series binder yet, or one that handed its record on).
  // A copy starts with none.
  document::Id record = 0;

  // --- data, shared with downsampling passes on other threads ---
  // The pyramid (its levels are pyramid_x and pyramid_y): level 0 every point whose X and Y
  // are numbers, X ascending; null or no level when the series has none (no valid sample,
  // or still being built). After a transform it holds the transformed levels.
  PyramidPtr pyramid() const { return downsample->pyramid.load(); }
  void set_pyramid(PyramidPtr pyramid);
  // The full-resolution data as displayed (after transforms), NaN samples kept. A drop sets
  // it together with the pyramid, moments after the item first shows its preview; until
  // then it is null and the data is the df's column_orig over its time axis.
  XYPtr normal_series() const { return downsample->normal_series.load(); }
  void set_normal_series(XYPtr data) { downsample->normal_series.store(std::move(data)); }
  // The source data before any transform; null for a series restored from a workspace.
  XYPtr original_untransformed() const { return original_untransformed_.load(); }
  void set_original_untransformed(XYPtr data) { original_untransformed_.store(std::move(data)); }
  // The table the series was read from (shared with the sidebar).
  data::DatasetPtr df() const { return df_.load(); }
  void set_df(data::DatasetPtr table) { df_.store(std::move(table)); }
  // A live series: what its points and pyramids count against the live streams' memory, for
  // as long as the draw data holds them (UI thread).
  std::shared_ptr<const void> live_memory_charge;
  // The untransformed pyramid, kept from a series' first transform on; null before.
  PyramidPtr original_pyramid() const { return original_pyramid_.load(); }
  void set_original_pyramid(PyramidPtr pyramid) { original_pyramid_.store(std::move(pyramid)); }
  // What downsampling passes read and write for this series: the same pyramid and
  // normal_series, its level cache, its item id, kind and label. Never null.
  std::shared_ptr<downsampling::PassSeries> downsample;

  // --- extent and source ---
  // Smallest and largest time of the whole file (not only of this series' valid samples).
  double data_xmin = std::numeric_limits<double>::quiet_NaN();
  double data_xmax = std::numeric_limits<double>::quiet_NaN();
  // The file's time metadata (shared with the file); null reads as an empty record.
  std::shared_ptr<const data::DatasetMetadata> metadata;
  bool is_datetime() const { return metadata && metadata->is_datetime(); }
  double start_time() const { return metadata ? metadata->start_time_or(0.0) : 0.0; }

  // New draw data holding the same snapshots and values, with downsampling state of its own
  // (a fresh level cache, no item id): what a move or a type change rebuilds an item from.
  std::shared_ptr<SeriesDrawData> shallow_copy() const;

 private:
  data::downsample::SnapshotSlot<XYData> original_untransformed_;
  data::downsample::SnapshotSlot<data::Dataset> df_;
  data::downsample::SnapshotSlot<Pyramid> original_pyramid_;
};

using SeriesDrawDataPtr = std::shared_ptr<SeriesDrawData>;

// The draw data an item carries in its user data; null when it has none.
SeriesDrawDataPtr draw_data_of(const gui::Item& item);
// Every point of the item's series that has numbers, after its transform (its pyramid's level
// 0); null when the item has no pyramid or its level 0 no point.
XYPtr full_resolution_points(const gui::Item& item);
// Hands `data` to `item`; its downsampling state takes the item's id and label, and draws the
// type of the item's class.
void set_draw_data(gui::Item& item, SeriesDrawDataPtr data);

// The smallest and largest of `values`, NaN ignored; NaN for both when every value is NaN.
std::pair<double, double> extent_ignoring_nan(std::span<const double> values);

// A series' pyramid and its full data as one snapshot: level 0 itself when that holds exactly
// the full data (no NaN sample, X ascending), so the data is kept once; else a copy.
// A live stream's series keeps its gaps beside the levels, so that its line breaks there; a
// file's line joins the values on either side of its empty cells.
struct BuiltPyramid {
  PyramidPtr pyramid;
  XYPtr normal_series;
};
BuiltPyramid build_series_pyramid(std::span<const double> x, std::span<const float> y,
                                  bool live = false);
// The same, with what `full` gives as the full data where level 0 is not that (the columns the
// spans read, in place of a copy).
BuiltPyramid build_series_pyramid(std::span<const double> x, std::span<const float> y, bool live,
                                  const std::function<XYPtr()>& full);

}  // namespace trazzo::plotting
