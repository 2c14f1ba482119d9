#pragma once
// The last data of plotted series whose file no longer has their column: a line that waits for
// its column after a LIVE reload lacked it, one whose equation channel was deleted, or one whose
// file was closed, in any tab, also one not shown since it was restored (whose record holds that
// data) and one of a tab copied since. What such a line draws is the table it was read from; a
// save writes that data as a file of its own, which the line then names, so that the saved
// workspace opens with what the line showed. UI thread.

#include <string>
#include <vector>

#include "document/id.hpp"
#include "files/file_model.hpp"

namespace trazzo::plotting::live {

// One file of last data: a uid of its own (no record holds it), its name ("data.csv (last data)",
// told apart from the names of the open files and of the other files of last data by "_1", ...),
// its data (the time axis and the series' columns of the table they draw, and the source path of
// the file it came from, whose columns the series follow again once that file has them back) and
// its series.
struct LastDataFile {
  document::Id uid = 0;
  std::string label;
  files::FileModelPtr model;
  std::vector<document::Id> series;
};

// The files of last data of the live document's plotted series, one per file and table drawn.
// A closed file's is named after it and follows where its data came from.
std::vector<LastDataFile> last_data_files();

}  // namespace trazzo::plotting::live
