#pragma once
// A series plotted record first, as a load or a tab copy plots one: its record, holding the data
// it draws, is added to the cell's record and the series binder makes its item.

#include <memory>
#include <string>

#include "document/model.hpp"
#include "plotting/document_binder.hpp"
#include "plotting/plot_cell.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

// The item of `record`, added last on `cell`, drawing `data`.
inline std::shared_ptr<plot::PlotSeries> plot_record(PlotCell& cell, document::Series record,
                                                     SeriesDrawDataPtr data) {
  record.cached = std::move(data);
  return bound_series(live_document().add_series(cell.record_uid(), std::move(record)));
}

// The record of an untransformed series labelled and named `name`, drawn as `type`, on the
// secondary Y axis when `y2`.
inline document::Series named_series(const std::string& name, SeriesType type = SeriesType::Line,
                                     bool y2 = false) {
  document::Series record;
  record.label = name;
  record.display_name = name;
  record.series_type = type;
  record.y_axis2 = y2;
  record.transforms = TransformValues{};
  return record;
}

// The item of a new record labelled `label` and named `name` (empty: no display name, so that
// it reads as its label), last on `cell`, drawing `data` with `transform`, reading file record
// `file` (0: none) and its column `column` (empty: none); the record draws a line on the primary
// Y axis.
inline std::shared_ptr<plot::PlotSeries> plot_named_record(
    PlotCell& cell, const std::string& label, const std::string& name, SeriesDrawDataPtr data,
    const TransformValues& transform = {}, document::Id file = 0, const std::string& column = {}) {
  document::Series record;
  record.label = label;
  if (!name.empty()) record.display_name = name;
  if (!column.empty()) record.column = column;
  record.transforms = transform;
  record.file = file;
  return plot_record(cell, std::move(record), std::move(data));
}

// The same of a record with no display name.
inline std::shared_ptr<plot::PlotSeries> plot_record(PlotCell& cell, const std::string& label,
                                                     SeriesDrawDataPtr data,
                                                     const TransformValues& transform = {},
                                                     document::Id file = 0,
                                                     const std::string& column = {}) {
  return plot_named_record(cell, label, {}, std::move(data), transform, file, column);
}

// The item of a new record labelled `label` of type `type`, last on `cell`, drawing `xy` (none:
// no samples).
inline std::shared_ptr<plot::PlotSeries> plot_record(PlotCell& cell, const std::string& label,
                                                     SeriesType type = SeriesType::Line,
                                                     data::downsample::XYPtr xy = nullptr) {
  auto data = std::make_shared<SeriesDrawData>();
  data->set_normal_series(xy ? std::move(xy) : std::make_shared<const data::downsample::XYData>(0));
  document::Series record;
  record.label = label;
  record.series_type = type;
  record.transforms = TransformValues{};
  return plot_record(cell, std::move(record), std::move(data));
}

}  // namespace trazzo::plotting
