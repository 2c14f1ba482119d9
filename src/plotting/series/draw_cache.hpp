#pragma once
// The draw cache of the plotted series: what each series of the live document is drawn from
// (its pyramids, its normal and untransformed data, the table it was read from), found by the
// uid of its record. What the series is (its name, axis, type, transform, file) is the record's
// and read from the live document. The item the series binder binds to the record holds it
// (series_binder.cpp), so a record's entry comes with that item and goes with it. UI thread;
// downsampling passes read the snapshots the entry hands them.

#include <memory>

#include "document/fwd.hpp"

namespace trazzo::plotting {

struct SeriesUserData;

// The draw data of a series record the live document holds; null for a record no item draws.
std::shared_ptr<SeriesUserData> series_draw_data(document::Id series);

}  // namespace trazzo::plotting
