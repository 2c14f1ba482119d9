#include "plotting/series/series_record.hpp"

#include "document/model.hpp"
#include "plot/plot_item.hpp"
#include "plotting/bound_items.hpp"
#include "plotting/series/draw_data.hpp"

namespace trazzo::plotting {

document::Id series_record_uid(const plot::PlotSeries& item) {
  const auto drawn = draw_data_of(item);
  const document::Id uid = drawn ? drawn->record : 0;
  return uid && bound_series(uid).get() == &item ? uid : 0;
}

namespace {

// The record in the live document a series item shows; null for an item that shows none.
const document::Series* shown_record(const plot::PlotSeries& item) {
  const document::Id uid = series_record_uid(item);
  return uid ? &live_document().series(uid) : nullptr;
}

}  // namespace

std::string series_column(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->column.value_or("") : std::string();
}

bool series_files_linked(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record && record->link_x_files;
}

document::Id series_file(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->file : 0;
}

TransformValues series_transforms(const plot::PlotSeries& item) {
  const auto* record = shown_record(item);
  return record ? record->transforms.value_or(TransformValues{}) : TransformValues{};
}

void read_series_column(const plot::PlotSeries& item, const std::string& column) {
  if (const document::Id uid = series_record_uid(item))
    live_document().set_series_column(uid, column);
}

}  // namespace trazzo::plotting
