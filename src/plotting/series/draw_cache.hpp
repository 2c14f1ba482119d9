#pragma once
// The draw cache of the plotted series: what each series of the live document is drawn from
// (its pyramids, its normal and untransformed data, the table it was read from), found by the
// uid of its record. What the series is (its name, axis, type, transform, file) is the record's
// and read from the live document. The item the series binder binds to the record holds it
// (series_binder.cpp), so a record's entry comes with that item and goes with it. UI thread;
// downsampling passes read the snapshots the entry hands them.
//
// A series record a load reads holds only the column it draws (column_draw_source): one entry
// for every record that draws that column of that table, with no pyramid until an item first
// draws it (draw_data_for_item). A record no item draws holds no draw data of its own.

#include <memory>
#include <optional>
#include <string>

#include "data/dataset.hpp"
#include "data/dataset_metadata.hpp"
#include "document/fwd.hpp"

namespace trazzo::plotting {

struct SeriesDrawData;

// The draw data of a series record the live document holds; null for a record no item draws.
std::shared_ptr<SeriesDrawData> series_draw_data(document::Id series);
// What `record` draws now: its item's draw data, or for a record no item draws yet (one of a
// tab not shown since it was restored) the data it holds; null for neither.
std::shared_ptr<SeriesDrawData> series_data_now(const document::Series& record);

// What the series of `column` of `table` are drawn from: the table, its time extent and the
// file's metadata, one entry for every caller while any holds it, and no pyramid yet. Any
// thread. The caller has checked that the table holds the column.
std::shared_ptr<SeriesDrawData> column_draw_source(const data::DatasetPtr& table,
                                                   const std::string& column,
                                                   const data::DatasetMetadata& file_metadata);

// Whether the source of `column` of `table` holds its pyramid (an item has drawn it); none
// while no record reads such a source.
std::optional<bool> column_source_drawn(const data::DatasetPtr& table, const std::string& column);

// The draw data of a new item of `record` (a load's, a tab copy's), from what its `cached`
// holds: the pyramid of a column source is built the first time an item draws it and kept in
// the source, so every item of that column shares it; the item's own copy takes the record's
// metadata where it holds some. UI thread. Throws when the record holds no data.
std::shared_ptr<SeriesDrawData> draw_data_for_item(const document::Series& record);

}  // namespace trazzo::plotting
