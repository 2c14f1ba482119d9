#pragma once
// Plotted series in workspace records: the record of a series item, the data a load reads for
// each record from its file, and the item rebuilt from a record. A record finds its file by
// the file's id, never by position.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plot/plot_item.hpp"
#include "workspace/serializer.hpp"

namespace trazzo::plotting {
class PlotCell;
}

namespace trazzo::workspace {

// The file row a series item was plotted from, while that row still has its data.
std::shared_ptr<sidebar::FileWidget> file_row_of(const plot::PlotSeries& item);

// The record of one series item. With `include_cached_arrays` (tab copies) it also carries
// the series' data snapshots, shared, never copied.
document::Series serialize_series(const plot::PlotSeries& item, const FileIds& ids,
                                  bool include_cached_arrays);

// Reads, on a worker, the data of every series record of `manifest` whose file is among
// `files` (by id): its column against the file's time axis and its pyramid. Records whose
// file or column is missing keep no data; they are reported when rebuilt.
void prepare_series_data(WorkspaceManifest& manifest,
                         const std::map<std::string, sidebar::FileModelPtr>& files);

// Puts one series back on `cell`, or logs why it cannot and adds nothing.
void recreate_series(plotting::PlotCell& cell, const document::Series& record,
                     const FileRows& files);

}  // namespace trazzo::workspace
