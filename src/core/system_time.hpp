#pragma once
// The C library's calendar and file times, the same on every system: the reentrant
// localtime/gmtime (POSIX names them *_r, Windows *_s with the arguments swapped), the local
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

// Seconds the local time of `t` is ahead of UTC (east positive), daylight saving included.
long utc_offset_seconds(std::time_t t);

// Nanoseconds since the Unix epoch of the file's last modification; none when it cannot be
// read (a missing file, no access).
std::optional<std::int64_t> modification_time_ns(const std::filesystem::path& path);

}  // namespace trazzo::core
