#pragma once
// What a file read again from its source by a LIVE reload holds: the source's columns as read
// now, and the columns the user made on the file (an add-on's added columns, equation channels),
// which its source does not hold. An equation channel is computed again from its definition over
// the new data. An added column keeps its values at the times the file held before, found on the
// new time axis (date-time stamps through each table's start time, plain seconds as they stand);
// rows of new times hold missing values (NaN). An equation channel that cannot be computed on the
// new data (an input gone) is kept as an added column is, and computed again by a later reload
// that has its inputs. A column the source holds again is the source's.
//
// Threads: any thread but the UI thread for a lazy file, whose columns are read from disk.

#include "files/file_model.hpp"

namespace trazzo::plotting::live {

// `read_again` with the user's columns of `before`, the file's data until now.
files::FileModelPtr with_user_columns(const files::FileModel& before,
                                      const files::FileModelPtr& read_again);

}  // namespace trazzo::plotting::live
