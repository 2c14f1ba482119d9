#pragma once
// Keeps reads of lazy series off the UI thread. A handler about to use the data of sidebar
// series calls defer_for_lazy_load first: when some rows still need reading from disk, the
// reads go to the worker "lazy_series_load" behind a popup that shows after a moment, and the
// continuation runs later on the UI thread with the rows whose read failed, so that a
// failing read is reported once instead of being deferred again and again.

#include <functional>
#include <string>
#include <vector>

#include "sidebar/selection.hpp"

namespace trazzo::sidebar {

// The rows of lazy files whose column is not in memory, in input order.
Rows lazy_series_pending(const Rows& series);

using LazyReadDone = std::function<void(const Rows& failed)>;

// True when reads were started and `then` will run once on the UI thread; false when nothing
// needed reading or the caller is not on the UI thread (it may read in place).
bool defer_for_lazy_load(const Rows& series, LazyReadDone then,
                         std::string label = "Loading series...");

class FileWidget;
// Right after a lazy file's entry is made: its whole time column is read in the background and
// kept, so that the first drop or equation finds it in memory, and beside it the column's first
// rows are read to warm the file. Failures are logged; eager files read nothing.
void cache_time_column(const FileWidget& file);

}  // namespace trazzo::sidebar
