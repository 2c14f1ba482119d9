#pragma once
// The C library's calendar and file times, the same on every system: the reentrant
// localtime/gmtime and mktime (POSIX names them *_r, Windows *_s with the arguments swapped,
// and its C runtime refuses times before 1970, where the system's calendar takes over), the local
// offset from UTC (POSIX keeps it in tm_gmtoff, Windows does not) and a file's modification
// time with its fraction of a second.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>

namespace trazzo::core {

// Fill `out` with the local (or UTC) calendar time of `t`; nullptr where the time cannot be
// represented, as localtime_r does.
std::tm* local_time(const std::time_t* t, std::tm* out);
std::tm* utc_time(const std::time_t* t, std::tm* out);
// The time of the local calendar time `local`, normalising its fields, as mktime does; -1 where
// it cannot be represented.
std::time_t make_local_time(std::tm* local);

// Seconds the local time of `t` is ahead of UTC (east positive), daylight saving included.
long utc_offset_seconds(std::time_t t);

// Nanoseconds since the Unix epoch of the file's last modification; none when it cannot be
// read (a missing file, no access).
std::optional<std::int64_t> modification_time_ns(const std::filesystem::path& path);

}  // namespace trazzo::core
