#pragma once
// The record of the live document that a series item shows: the item's draw data names it
// (SeriesDrawData::record), and the item shows it while it is the item bound to it
// (bound_items.hpp).

#include <string>

#include "document/fwd.hpp"

namespace trazzo::plot {
class PlotSeries;
}  // namespace trazzo::plot

namespace trazzo::plotting {

// The uid of the record a series item shows; 0 for an item that shows none.
document::Id series_record_uid(const plot::PlotSeries& item);
// The column of its file that the record a series item shows reads; empty for an item that
// shows none or a record of no column.
std::string series_column(const plot::PlotSeries& item);
// Whether the record a series item shows has its "Link files" flag on; false for an item that
// shows none.
bool series_files_linked(const plot::PlotSeries& item);
// The uid of the open file's record that the record a series item shows reads; 0 for an item
// that shows none or a record of no file.
document::Id series_file(const plot::PlotSeries& item);
// The six transform factors of the record a series item shows; the identity for an item that
// shows none or a record that holds none.
document::TransformValues series_transforms(const plot::PlotSeries& item);
// Points a series at another column of its file (a renamed column), through its record; an item
// that shows no record reads none.
void read_series_column(const plot::PlotSeries& item, const std::string& column);

}  // namespace trazzo::plotting
