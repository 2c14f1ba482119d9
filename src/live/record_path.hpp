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

}  // namespace trazzo::live
