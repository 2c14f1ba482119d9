#pragma once
// The one repair of a time axis whose values repeat, shared by every path that makes a file's
// time axis (eager loads, lazy previews and lazy files read whole), so that they agree.

#include <vector>

namespace trazzo::data {

// Adds k x 1e-11 to the k-th repeat of a time value; where that step is below the value's
// resolution, steps to the next representable values instead, so repeats always become distinct.
// NaN rows stay as they are.
void separate_repeated_times(std::vector<double>& times);

}  // namespace trazzo::data
