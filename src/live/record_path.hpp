#pragma once
// Where a live recording goes by default, and the one spelling of a chosen recording path.

#include <ctime>
#include <string>
#include <string_view>

namespace trazzo::live {

// The home folder, then `name` made safe ("pmu" when empty), "_", the local time `now` as
// "%Y%m%d_%H%M%S" and ".csv".
std::string default_record_path(std::string_view name, std::time_t now = std::time(nullptr));
// `path` ending in ".csv" (any letter case kept), else with ".csv" appended.
std::string with_csv_extension(std::string path);
// The file a recording at `path` continues in when its device takes a new layout: the stem,
// "_layout" and the first number that names no file yet, from 2 or from the one after the
// stem's own "_layout" number, then the extension. So rec.csv continues in rec_layout2.csv,
// that in rec_layout3.csv, and no earlier file is overwritten.
std::string continued_record_path(const std::string& path);

}  // namespace trazzo::live
