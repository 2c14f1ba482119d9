#pragma once
// The worker side of a series drop: each dropped series is read (a lazy file's pending
// columns first, with one read per file), copied into one X/Y snapshot and given a preview
// at once; its downsampling pyramid follows. Series are processed in parallel at the window's
// priority (platform::for_each_in_foreground), results in the order of the sources.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plotting/drops/drop_sources.hpp"
#include "plotting/series/series_items.hpp"

namespace trazzo::plotting {

// Reads, for each file, its sources' columns that are still on disk, with one read. A
// failing read is logged ("materialize_columns failed for <file>: <error>"); the series
// then fail one by one when they are read.
void load_pending_columns(const std::vector<SeriesSource>& sources);

// Reads one series: X the file's time axis, Y its column as 32-bit floats, the file's time
// extent and a preview; no copy of the data is made. A time axis is looked at (its extent,
// whether it ascends without NaN) once for all the series and drops over it. Throws when the column
// is missing, not numeric or of another length.
PreparedSeries read_series(const SeriesSource& source);

// read_series over all sources; a failure is logged ("Error creating
// pyramid for <label>: <error>"), gives none and adds its error to `failures` when given.
// `done` is called after each series (from a worker).
std::vector<std::optional<PreparedSeries>> read_all(
    const std::vector<SeriesSource>& sources,
    const std::function<void(std::size_t done)>& done = {},
    std::vector<std::string>* failures = nullptr);

// The pyramids of every prepared series (none for the missing ones), as build_series_pyramid
// builds them. A drop's series whose columns can be level 0 as they stand (clean_points) are
// not copied at all: their level 0 reads the file's columns, and series over one time axis
// share its X. Their pyramids are kept per pair of columns while shown: the same channel
// dropped on another cell shares the pyramid instead of building it again. The full data of a
// drop's other series (NaN samples, X stepping back) is the file's columns too, never a copy.
std::vector<BuiltPyramid> build_all_pyramids(
    const std::vector<std::optional<PreparedSeries>>& series);

}  // namespace trazzo::plotting
